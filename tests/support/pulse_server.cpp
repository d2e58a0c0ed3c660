#include "pulse_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "child_command.h"
#include "run_process.h"
#include "test_warden.h"

namespace {

// Starting a server and connecting a recorder takes a few tenths of a second.
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr int kProbeMs = 10;

// Runs `argv` with `env` added to a test's environment, its standard output
// into `out_path` (or nowhere), standard input and error nowhere.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& out_path = "/dev/null") {
    ChildCommand command(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env);
    const pid_t pid = ForkChild();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    command.Exec();
    ::_exit(127);
}

void Stop(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ReapChild(pid);
    pid = -1;
}

}  // namespace

PulseServer::PulseServer() : runtime_dir_((dir_.path() / "run").string()) {
    std::filesystem::create_directory(runtime_dir_);
    ::chmod(runtime_dir_.c_str(), 0700);
    const std::string config = (dir_.path() / "server.pa").string();
    std::ofstream(config) << "load-module module-null-sink sink_name=korvane rate=" << kRate
                          << " channels=1 format=s16le norewinds=1\n"
                          << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << runtime_dir_
                          << "/native\n"
                          << "set-default-sink korvane\n";
    // -n: none of the system's configuration, only the modules above. Run
    // as root (CI), it warns and serves all the same.
    server_ =
        Spawn({"/usr/bin/pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--log-level=error"},
              {{"XDG_RUNTIME_DIR", runtime_dir_}, {"HOME", dir_.path().string()}});
    WaitUntil("the sound server to take clients", [&] {
        ProcessSpec info{.program = "/usr/bin/pactl", .args = {"info"}, .env = ClientEnvironment()};
        return std::filesystem::exists(runtime_dir_ + "/native") && RunProcess(info).exit_code == 0;
    });
}

PulseServer::~PulseServer() {
    Stop(recorder_, SIGTERM);
    Stop(server_, SIGTERM);
}

std::map<std::string, std::string> PulseServer::ClientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", runtime_dir_},
            {"PULSE_SERVER", "unix:" + runtime_dir_ + "/native"},
            {"HOME", dir_.path().string()}};
}

void PulseServer::StartRecording() {
    recorder_ = Spawn({"/usr/bin/parec", "--device=korvane.monitor", "--format=s16le",
                       "--rate=" + std::to_string(kRate), "--channels=1", "--raw", "--latency-msec=10"},
                      ClientEnvironment(), (dir_.path() / "monitor.raw").string());
    WaitUntil("the recorder to connect", [&] { return HasRecorder(); });
}

bool PulseServer::HasRecorder() const {
    ProcessSpec outputs{
        .program = "/usr/bin/pactl", .args = {"list", "short", "source-outputs"}, .env = ClientEnvironment()};
    const ProcessResult r = RunProcess(outputs);
    return r.exit_code == 0 && !r.out.empty();
}

std::vector<int16_t> PulseServer::Recorded() const {
    std::ifstream in(dir_.path() / "monitor.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

void PulseServer::Kill() {
    Stop(server_, SIGKILL);
    // The recorder ends with its server; what it wrote stays.
    if (recorder_ > 0) {
        ReapChild(recorder_);
        recorder_ = -1;
    }
}

void PulseServer::WaitUntil(const char* what, const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string("waited in vain for ") + what);
        ::poll(nullptr, 0, kProbeMs);
    }
}

BusyCores::BusyCores() {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
        loops_.push_back(Spawn({"/bin/sh", "-c", "while :; do :; done"}, {}));
    }
}

BusyCores::~BusyCores() {
    for (pid_t& pid : loops_) Stop(pid, SIGKILL);
}
