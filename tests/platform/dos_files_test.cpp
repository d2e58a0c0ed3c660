#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/pc.h"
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

    TempDir dir_;
    std::filesystem::path old_cwd_;
    std::unique_ptr<Pc> pc_;
};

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

TEST_F(DosFiles, ReadOnlyMeansNoWriteBitEvenForRoot) {
    const auto p = dir_.Write("ro.cmf", {1});
    chmod(p.c_str(), 0444);
    const Registers rw = Open("ro.cmf", 2);
    EXPECT_TRUE(rw.carry);
    EXPECT_EQ(rw.ax, 5);
    const Registers ro = Open("ro.cmf", 0);
    EXPECT_FALSE(ro.carry);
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
