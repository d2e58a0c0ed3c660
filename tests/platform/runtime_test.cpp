#include "platform/runtime/runtime.h"
#include "platform/runtime/runtime_hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/runtime/untyped_file.h"
#include "temp_dir.h"
#include "test_warden.h"

using namespace platform;

namespace {

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        BootOptions options;
        options.dos.arguments = {"first.cmf", "second  third"};
        options.dos.environment = {"SOUND=C:\\SB"};
        pc_ = std::make_unique<Pc>(std::move(options));
        AttachPc(pc_.get());
    }
    void TearDown() override { AttachPc(nullptr); }

    TempDir dir_;
    std::unique_ptr<Pc> pc_;
};

struct ChildResult {
    std::string out;
    int status;
};

// Runs `body` in a child process (the fatal exit ends the process) and
// collects its standard output and wait status.
ChildResult RunChild(const std::function<void()>& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = ForkChild();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        body();
        _exit(99);
    }
    close(fds[1]);
    ChildResult result;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, size_t(n));
    close(fds[0]);
    result.status = ReapChild(pid).value_or(-1);
    return result;
}

}  // namespace

TEST_F(Runtime, ParametersEnvironmentAndDataSegment) {
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(2).view(), "second");
    EXPECT_EQ(ParamStr(3).view(), "third");
    EXPECT_EQ(ParamStr(4).view(), "");
    EXPECT_EQ(GetEnv("sound").view(), "C:\\SB");
    EXPECT_EQ(DSeg(), pc_->program.data);

    static DataByte status;
    status.Store(0x42);
    EXPECT_EQ(pc_->machine.memory().Read8(FarPtr{DSeg(), status.Offset()}), 0x42);
}

TEST_F(Runtime, IoResultReadsAndClearsAndAPendingErrorSkipsFileOperations) {
    UntypedFile f;
    Assign(f, (dir_.path() / "missing.cmf").string());
    SetIoChecks(false);
    Reset(f, 1);
    const auto p = dir_.Write("there.cmf", {1, 2, 3});
    UntypedFile g;
    Assign(g, p.string());
    Reset(g, 1);  // skipped: the earlier error has not been read
    EXPECT_FALSE(g.open);
    EXPECT_EQ(IOResult(), 2);
    EXPECT_EQ(IOResult(), 0);
    Reset(g, 1);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(FileSize(g), 3);
    Close(g);

    // A directory refuses the read-and-write open; a file marked read-only
    // takes it, and is read.
    Assign(f, dir_.path().string());
    Reset(f, 1);
    EXPECT_EQ(IOResult(), 5);
    const auto ro = dir_.Write("ro.cmf", {1});
    chmod(ro.c_str(), 0444);
    Assign(f, ro.string());
    Reset(f, 1);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(FileSize(f), 1);
    Close(f);
    SetIoChecks(true);
}

TEST_F(Runtime, BindingKeeps79CharactersAndAnEmptyNameIsStandardInput) {
    const std::string name(300, 'a');
    UntypedFile f;
    Assign(f, name);
    EXPECT_EQ(f.name.Length(), 79u);

    Assign(f, "");
    Reset(f, 1);
    EXPECT_TRUE(f.open);
    EXPECT_EQ(f.handle, 0);
    EXPECT_EQ(FileSize(f), 0);
    EXPECT_TRUE(IsDevice(f));
    Close(f);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(Runtime, BlockReadsLandAtTheFarAddressGiven) {
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);
    const auto p = dir_.Write("big.cmf", bytes);
    std::vector<std::pair<uint8_t, Registers>> calls;
    pc_->machine.AddTracer([&](uint8_t n, const Registers& in, const Registers&) {
        if (n == 0x21) calls.emplace_back(n, in);
    });
    UntypedFile f;
    Assign(f, p.string());
    Reset(f, 1);
    uint16_t got = 0;
    BlockRead(f, FarPtr{0x3000, 0x0000}, 32768, got);
    EXPECT_EQ(got, 32768);
    BlockRead(f, FarPtr{0x3000, 0x8000}, 32768, got);
    EXPECT_EQ(got, 40000 - 32768);
    Close(f);
    EXPECT_EQ(pc_->machine.memory().Read8(FarPtr{0x3000, 39999}), bytes[39999]);

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].second.ah(), 0x3D);
    EXPECT_EQ(calls[0].second.al(), 2);  // read and write
    EXPECT_EQ(calls[1].second.ah(), 0x3F);
    EXPECT_EQ(calls[1].second.ds, 0x3000);
    EXPECT_EQ(calls[1].second.dx, 0x0000);
    EXPECT_EQ(calls[2].second.dx, 0x8000);
    EXPECT_EQ(calls[2].second.cx, 32768);
    EXPECT_EQ(calls[3].second.ah(), 0x3E);
}

TEST_F(Runtime, AHardwareFaultReportsAs150PlusItsCode) {
    UntypedFile f;
    Assign(f, "/proc/self/mem");
    pc_->runtime.file_mode = 0;  // the process's memory cannot be opened for writing
    Reset(f, 1);
    SetIoChecks(false);
    uint16_t got = 0;
    BlockRead(f, FarPtr{0x3000, 0}, 16, got);
    EXPECT_EQ(IOResult(), 161);  // read fault
    SetIoChecks(true);
}

TEST_F(Runtime, FatalErrorExitNamesTheCallSiteAndExitsWithTheErrorCode) {
    // With checks on, the failing open ends the run at once.
    constexpr int kResetLine = __LINE__ + 5;
    const ChildResult r = RunChild([] {
        AddExitProc([] { ::write(STDOUT_FILENO, "exit proc\n", 10); });
        UntypedFile f;
        Assign(f, "no-such-file.cmf");
        Reset(f, 1);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 2);
    EXPECT_EQ(r.out, "exit proc\nRuntime error 2 at runtime_test.cpp:" + std::to_string(kResetLine) + ".\n");
}

// The first break is the one that ends the run. It stays seen while the
// exit sequence runs (the console cuts the chip's ringing out on it), and
// one that comes while the run ends another way, the ringing out after
// Halt, ends it as the break asks.
TEST_F(Runtime, TheFirstBreakEndsTheRunAndTheExitSequenceSeesIt) {
    const ChildResult two = RunChild([] {
        AddShutdownHook([] {
            const std::string seen = BreakRequested() ? "seen\n" : "unseen\n";
            ::write(STDOUT_FILENO, seen.data(), seen.size());
            RequestBreak(SIGHUP);
            CheckBreak();
        });
        RequestBreak(SIGTERM);
        CheckBreak();
    });
    ASSERT_TRUE(WIFSIGNALED(two.status));
    EXPECT_EQ(WTERMSIG(two.status), SIGTERM);
    EXPECT_EQ(two.out, "seen\n");

    const ChildResult during_halt = RunChild([] {
        AddShutdownHook([] { RequestBreak(SIGTERM); });
        Halt(0);
    });
    ASSERT_TRUE(WIFSIGNALED(during_halt.status));
    EXPECT_EQ(WTERMSIG(during_halt.status), SIGTERM);
}

TEST_F(Runtime, ABreakRunsTheExitProceduresThenEndsTheRun) {
    const ChildResult keyboard = RunChild([] {
        AddExitProc([] { ::write(STDOUT_FILENO, "stopped\n", 8); });
        AddShutdownHook([] { ::write(STDOUT_FILENO, "restored\n", 9); });
        RequestBreak(0);
        CheckBreak();
    });
    ASSERT_TRUE(WIFEXITED(keyboard.status));
    EXPECT_EQ(WEXITSTATUS(keyboard.status), 130);
    EXPECT_EQ(keyboard.out, "stopped\nrestored\n");

    const ChildResult term = RunChild([] {
        AddExitProc([] { ::write(STDOUT_FILENO, "stopped\n", 8); });
        RequestBreak(SIGTERM);
        CheckBreak();
    });
    ASSERT_TRUE(WIFSIGNALED(term.status));
    EXPECT_EQ(WTERMSIG(term.status), SIGTERM);
    EXPECT_EQ(term.out, "stopped\n");

    const ChildResult halt = RunChild([] {
        AddExitProc([] { ::write(STDOUT_FILENO, "stopped\n", 8); });
        Halt(0);
    });
    EXPECT_EQ(WEXITSTATUS(halt.status), 0);
    EXPECT_EQ(halt.out, "stopped\n");
}
