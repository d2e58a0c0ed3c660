#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "other_user.h"
#include "platform/pc.h"
#include "read_file.h"
#include "temp_dir.h"

using namespace platform;

namespace {

class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        BootOptions options;
        options.dos.drives['D'] = (dir_.path() / "d").string();
        std::filesystem::create_directories(dir_.path() / "d" / "Songs");
        pc_ = std::make_unique<Pc>(std::move(options));
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }

    // INT 21h 3Dh with the name as an ASCIIZ string at 2000:0000.
    Registers Open(const std::string& name, uint8_t access = 2) {
        Memory& m = pc_->machine.memory();
        for (size_t i = 0; i < name.size(); ++i) m.Write8(FarPtr{0x2000, uint16_t(i)}, uint8_t(name[i]));
        m.Write8(FarPtr{0x2000, uint16_t(name.size())}, 0);
        Registers r;
        r.ax = uint16_t(0x3D00 | access);
        r.ds = 0x2000;
        r.dx = 0;
        pc_->machine.Intr(0x21, r);
        return r;
    }
    Registers Call(uint16_t ax, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0) {
        Registers r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.ds = ds;
        pc_->machine.Intr(0x21, r);
        return r;
    }

    // Writes CX bytes from 2000:0100.
    Registers WriteBytes(uint16_t handle, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            pc_->machine.memory().Write8(FarPtr{0x2000, uint16_t(0x100 + i)}, uint8_t(bytes[i]));
        }
        return Call(0x4000, handle, uint16_t(bytes.size()), 0x100, 0x2000);
    }

    TempDir dir_;
    std::filesystem::path old_cwd_;
    std::unique_ptr<Pc> pc_;
};

bool WriteTo(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// In a mount namespace (and user namespace) of the process's own, `dir`
// mounted again read-only over itself.
bool EnterReadOnlyMount(const std::string& dir) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteTo("/proc/self/setgroups", "deny") &&
           WriteTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// What `body` reports, run in a child process once `enter` has set it up;
// nothing when it could not be.
std::optional<std::string> InChild(const std::function<bool()>& enter, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string report = enter() ? "entered\n" + body() : "";
        [[maybe_unused]] const ssize_t n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (!report.starts_with("entered\n")) return std::nullopt;
    return report.substr(8);
}

}  // namespace

TEST_F(DosFiles, NamesMapOntoTheHostFileSystem) {
    dir_.Write("Song.CMF", {1, 2, 3});
    dir_.Write("d/Songs/tune.cmf", {4});
    const std::string abs = dir_.path().string();
    struct Case {
        std::string name;
        uint16_t error;  // 0: opens
    } cases[] = {
        {"Song.CMF", 0},
        {"SONG.CMF", 0},  // case-insensitive fallback
        {"song.cmf", 0},
        {"C:Song.CMF", 0},               // drive C's current directory is the working directory
        {abs + "/Song.CMF", 0},          // an absolute host name
        {"C:" + abs + "\\SONG.CMF", 0},  // a DOS name, backslashes
        {"d\\songs\\..\\Songs/TUNE.CMF", 0},
        // ".." climbs over the host, above the working directory too
        {"d\\..\\..\\" + dir_.path().filename().string() + "\\Song.CMF", 0},
        {"D:\\SONGS\\TUNE.CMF", 0},  // a mapped drive
        {"D:songs/tune.cmf", 0},
        {"E:\\SONG.CMF", 15},  // an unmapped drive
        {"missing.cmf", 2},
        {"nodir\\song.cmf", 3},
        {"Song.CMF\\x", 3},  // a file used as a directory
        {"d", 5},            // a directory
        {"", 2},
        {"So\x01ng.CMF", 2},
        {"d\\S\x1bngs\\tune.cmf", 3},
    };
    for (const Case& c : cases) {
        const Registers r = Open(c.name);
        EXPECT_EQ(r.carry, c.error != 0) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(r.ax, c.error) << c.name;
        } else {
            EXPECT_FALSE(Call(0x3E00, r.ax).carry);
        }
    }
}

// A file this user may read but not write opens for reading and writing,
// and its writes are refused: one marked read-only (no write permission bit
// at all, which root could write on the host), one on a read-only mount, one
// of another user's. A file marked read-only refuses an open for writing
// alone; a file this user may not read stays refused.
TEST_F(DosFiles, AFileThisUserMayNotWriteOpensAndRefusesItsWrites) {
    dir_.Write("song.cmf", {'s', 'o', 'n', 'g'});
    chmod(dir_.Write("marked.cmf", {'r', 'e', 'a', 'd'}).c_str(), 0444);
    chmod(dir_.Write("secret.cmf", {'x'}).c_str(), 0600);
    // A user that owns none of the test's files, who may look into the folder.
    const OtherUser other({}, {dir_.path()});
    const std::string dir = dir_.path().string();
    const struct {
        const char* what;
        std::function<bool()> enter;
        std::vector<std::string> not_writable;
        bool secret_refused;
    } ways[] = {
        {"as the test's own user", [] { return true; }, {"marked.cmf"}, false},
        {"on a read-only mount", [&] { return EnterReadOnlyMount(dir); }, {"song.cmf", "marked.cmf"}, false},
        {"as another user",
         [&] { return other.why_not().empty() && other.Become(); },
         {"song.cmf", "marked.cmf"},
         true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const std::optional<std::string> report = InChild(way.enter, [&] {
            std::string wrong;
            const auto expect = [&](bool holds, const std::string& what) {
                if (!holds) wrong += what + "\n";
            };
            for (const std::string& name : way.not_writable) {
                const Registers open = Open(name, 2);
                expect(!open.carry, name + ": the read-and-write open failed with " + std::to_string(open.ax));
                const Registers read = Call(0x3F00, open.ax, 16, 0, 0x3000);
                expect(!read.carry && read.ax == 4, name + ": the read gave " + std::to_string(read.ax));
                for (const std::string& bytes : {std::string("x"), std::string()}) {
                    const Registers write = WriteBytes(open.ax, bytes);
                    expect(write.carry && write.ax == 5, name + ": a write of " + std::to_string(bytes.size()) +
                                                             " bytes gave " + std::to_string(write.ax));
                }
                expect(!Call(0x3E00, open.ax).carry, name + ": the close failed");
            }
            const Registers writing = Open("marked.cmf", 1);
            expect(writing.carry && writing.ax == 5, "marked.cmf opened for writing alone");
            const Registers secret = Open("secret.cmf", 2);
            if (way.secret_refused) expect(secret.carry && secret.ax == 5, "a file it may not read opened");
            return wrong;
        });
        if (!report) continue;  // not to be had here
        EXPECT_EQ(*report, "");
        EXPECT_EQ(ReadFile(dir_.path() / "song.cmf"), "song");
        EXPECT_EQ(ReadFile(dir_.path() / "marked.cmf"), "read");
    }
}

// Writes go to the host file through a handle opened for writing; a write
// of nothing cuts the file where the handle stands. A handle opened for
// reading refuses them, and NUL takes everything.
TEST_F(DosFiles, WritesReachTheHostThroughAHandleOpenedForWriting) {
    dir_.Write("out.bin", {'a', 'b', 'c', 'd', 'e', 'f'});
    const uint16_t h = Open("out.bin", 2).ax;
    Registers r = WriteBytes(h, "XY");
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 2);
    EXPECT_FALSE(WriteBytes(h, "").carry);
    Call(0x3E00, h);
    EXPECT_EQ(ReadFile(dir_.path() / "out.bin"), "XY");

    const uint16_t reading = Open("out.bin", 0).ax;
    r = WriteBytes(reading, "Z");
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 5);
    Call(0x3E00, reading);
    EXPECT_EQ(ReadFile(dir_.path() / "out.bin"), "XY");

    const uint16_t nul = Open("NUL").ax;
    r = WriteBytes(nul, "lost");
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 4);
}

TEST_F(DosFiles, ReadSeekAndDeviceInformation) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    dir_.Write("data.bin", bytes);
    const uint16_t h = Open("data.bin").ax;

    // Size: to the end and back, DX:AX the position.
    Registers end = Call(0x4202, h);
    EXPECT_EQ((uint32_t(end.dx) << 16) | end.ax, 1000u);
    EXPECT_EQ(Call(0x4200, h).ax, 0);

    // A read near the top of memory wraps to address 0 and touches nothing outside.
    Registers r = Call(0x3F00, h, 16, 0xFFF8, 0xF000);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 16);
    EXPECT_EQ(pc_->machine.memory().Read8(0xFFFFF), bytes[7]);
    EXPECT_EQ(pc_->machine.memory().Read8(0x00000), bytes[8]);
    r = Call(0x3F00, h, 5000, 0, 0x3000);
    EXPECT_EQ(r.ax, 1000 - 16);
    EXPECT_EQ(Call(0x3F00, h, 100, 0, 0x3000).ax, 0);

    EXPECT_EQ(Call(0x4400, h).dx & 0x80, 0);  // a disk file
    EXPECT_FALSE(Call(0x3E00, h).carry);
    EXPECT_EQ(Call(0x3E00, h).ax, 6);  // closed already

    for (const char* device : {"NUL", "nul.cmf", "d\\CON", "LPT1.TXT", "/dev/null"}) {
        const Registers dev = Open(device);
        ASSERT_FALSE(dev.carry) << device;
        EXPECT_NE(Call(0x4400, dev.ax).dx & 0x80, 0) << device;
        EXPECT_EQ(Call(0x3F00, dev.ax, 100, 0, 0x3000).ax, 0) << device;
        Call(0x3E00, dev.ax);
    }
}

TEST_F(DosFiles, TheHandleTableHoldsTwentyHandles) {
    dir_.Write("f", {1});
    std::vector<uint16_t> handles;
    for (int i = 0; i < 15; ++i) {
        const Registers r = Open("f");
        ASSERT_FALSE(r.carry);
        handles.push_back(r.ax);
    }
    EXPECT_EQ(handles.front(), 5);
    const Registers full = Open("f");
    EXPECT_TRUE(full.carry);
    EXPECT_EQ(full.ax, 4);
    Call(0x3E00, handles[3]);
    EXPECT_EQ(Open("f").ax, handles[3]);
}

TEST_F(DosFiles, AHostIoFaultGoesToTheCriticalErrorHandler) {
    // Reading a process's memory at address 0 fails with EIO: a read fault.
    uint8_t seen = 0xFF;
    pc_->machine.RegisterHandler(FarPtr{0x0900, 0}, [&](Registers& r) {
        seen = uint8_t(r.di);
        r.set_al(3);  // fail
    });
    pc_->machine.SetVector(0x24, FarPtr{0x0900, 0});
    const uint16_t h = Open("/proc/self/mem", 0).ax;
    const Registers r = Call(0x3F00, h, 16, 0, 0x3000);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 83);
    EXPECT_EQ(seen, 0x0B);
}
