/*
 * Starts real sound servers as child processes in a temporary folder and has parec write what
 * their sink plays to raw files for the tests to read back. A derived class supplies Launch and
 * ClientEnvironment, while the base keeps the spawned pids in processes_, which Kill, Stop,
 * Continue and the destructor act on. Launch runs from the derived constructors and again from
 * Start, so it has to work in a folder a killed server left behind. It returns once pactl reports
 * the korvane sink as the default.
 */
#include "pulse_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "child_command.h"
#include "run_process.h"
#include "test_warden.h"

namespace {

// Starting a server and connecting a recorder takes a few tenths of a second.
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr int kProbeMs = 10;

// Runs `argv` with `env` added to a test's environment, its standard output
// into `out_path`, standard input and error nowhere, in a process group of
// its own that dies with the test however it ends.
pid_t StartChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out_path) {
    // Built before the fork, so the child has only its descriptors to set up. `argv` must hold at
    // least the program's path.
    ChildCommand command(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env);
    const pid_t pid = ForkChild();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    // Going past this line means the program could not be run. _exit leaves out the exit handlers
    // and buffered output the child inherited from the test.
    command.Exec();
    ::_exit(127);
}

// Whether a server listens on the socket at `path`: a socket file a killed
// server left refuses the connection.
bool Listens(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and its last byte never written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool listens = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return listens;
}

// Signals every group before reaping the first, so they all end together. Emptying the list makes
// a second call, such as the destructor's after Kill, do nothing.
void KillAll(std::vector<pid_t>& processes) {
    for (pid_t pid : processes) KillChildGroup(pid);
    for (pid_t pid : processes) ReapChild(pid);
    processes.clear();
}

}  // namespace

// Launch cannot be called here: it is pure virtual and the derived part does not exist yet, so
// each derived constructor calls it.
TestSoundServer::TestSoundServer() : runtime_dir_((dir_.path() / "run").string()) {
    std::filesystem::create_directory(runtime_dir_);
    ::chmod(runtime_dir_.c_str(), 0700);
}

// The processes go before dir_ does, since members are destroyed after this body.
TestSoundServer::~TestSoundServer() { KillAll(processes_); }

pid_t TestSoundServer::Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                             const std::string& out_path) {
    std::map<std::string, std::string> all = ClientEnvironment();
    // A name in `env` replaces the server's own value for it.
    for (const auto& [name, value] : env) all[name] = value;
    const pid_t pid = StartChild(argv, all, out_path);
    processes_.push_back(pid);
    return pid;
}

// `done` is tried before the clock, so a condition that already holds costs no wait. When this
// throws inside a derived constructor, the base destructor still runs and kills what was spawned.
void TestSoundServer::WaitUntil(const char* what, const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string("waited in vain for ") + what);
        ::poll(nullptr, 0, kProbeMs);
    }
}

bool TestSoundServer::Serves() const {
    const ProcessResult sink =
        RunProcess({.program = "/usr/bin/pactl", .args = {"get-default-sink"}, .env = ClientEnvironment()});
    // An answer alone is not enough: a server can take clients before its default sink is set.
    // pactl ends the name with a newline.
    return sink.exit_code == 0 && sink.out == "korvane\n";
}

void TestSoundServer::StartRecording() {
    // A new number for each recording keeps earlier files intact; the first is monitor-1.raw.
    // Recorded builds the same name from the counter.
    const std::string file = (dir_.path() / ("monitor-" + std::to_string(++recordings_) + ".raw")).string();
    // Taken in pieces of the player's own cycle: a recorder that asks for
    // less sets PipeWire's graph going at its own, shorter one, and, starved
    // on a busy machine, drops pieces of what it records.
    recorder_ = Spawn({"/usr/bin/parec", "--device=korvane.monitor", "--format=s16le",
                       "--rate=" + std::to_string(kRate), "--channels=1", "--raw", "--latency-msec=40"},
                      {}, file);
    WaitUntil("the recorder to connect", [&] {
        const ProcessResult r = RunProcess(
            {.program = "/usr/bin/pactl", .args = {"list", "short", "source-outputs"}, .env = ClientEnvironment()});
        return r.exit_code == 0 && !r.out.empty();
    });
}

std::vector<int16_t> TestSoundServer::Recorded() const {
    std::ifstream in(dir_.path() / ("monitor-" + std::to_string(recordings_) + ".raw"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file may be read while parec still writes it, so an odd last byte is dropped: 5 bytes
    // give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first, as s16le has it: 0x34, 0xFF gives 0xFF34, which is -204. Without the
        // uint8_t casts a low byte of 0x80 or more would sign-extend and overwrite the high one.
        samples[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

void TestSoundServer::Kill() {
    KillAll(processes_);
    // The system may give the old pid to a new server process, which Stop would then pass over.
    recorder_ = -1;
}

void TestSoundServer::Start() { Launch(); }

void TestSoundServer::Stop() {
    for (pid_t pid : processes_) {
        // The recorder keeps running, so only the server falls silent.
        if (pid != recorder_) ::kill(pid, SIGSTOP);
    }
}

void TestSoundServer::Continue() {
    // SIGCONT does nothing to the recorder, which was not stopped.
    for (pid_t pid : processes_) ::kill(pid, SIGCONT);
}

PulseServer::PulseServer() { Launch(); }

void PulseServer::Launch() {
    const std::string config = (dir_.path() / "server.pa").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server reads it.
    std::ofstream(config) << "load-module module-null-sink sink_name=korvane rate=" << kRate
                          << " channels=1 format=s16le norewinds=1\n"
                          << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << runtime_dir_
                          << "/native\n"
                          << "set-default-sink korvane\n";
    // -n: none of the system's configuration, only the modules above. Run
    // as root (CI), it warns and serves all the same.
    Spawn({"/usr/bin/pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--log-level=error"});
    WaitUntil("the sound server to take clients", [&] { return Serves(); });
}

std::map<std::string, std::string> PulseServer::ClientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", runtime_dir_},
            {"PULSE_SERVER", "unix:" + runtime_dir_ + "/native"},
            {"HOME", dir_.path().string()}};
}

// The configuration is written once and outlives Kill; PipeWire finds it through the
// XDG_CONFIG_HOME that ClientEnvironment sets.
PipeWireServer::PipeWireServer(uint32_t rate) : rate_(rate) {
    const auto conf = dir_.path() / "config" / "pipewire" / "pipewire.conf.d";
    std::filesystem::create_directories(conf);
    // The null sink drives the graph, at one rate for everything.
    std::ofstream(conf / "korvane.conf") << "context.properties = {\n"
                                         << "    default.clock.rate = " << rate_ << "\n"
                                         << "    default.clock.allowed-rates = [ " << rate_ << " ]\n"
                                         << "}\n"
                                         << "context.objects = [\n"
                                         << "    { factory = adapter\n"
                                         << "      args = {\n"
                                         << "          factory.name = support.null-audio-sink\n"
                                         << "          node.name = korvane\n"
                                         << "          media.class = Audio/Sink\n"
                                         << "          audio.rate = " << rate_ << "\n"
                                         << "          audio.channels = 1\n"
                                         << "          audio.position = [ MONO ]\n"
                                         << "          object.linger = true\n"
                                         << "          priority.session = 2000\n"
                                         << "          priority.driver = 2000\n"
                                         << "          node.driver = true\n"
                                         << "      }\n"
                                         << "    }\n"
                                         << "]\n";
    Launch();
}

void PipeWireServer::Launch() {
    const std::string bus = runtime_dir_ + "/bus";
    // The wait below only looks for the file, so one left by a killed bus would end it too early.
    std::filesystem::remove(bus);
    Spawn({"/usr/bin/dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork", "--nopidfile"});
    WaitUntil("the session bus", [&] { return std::filesystem::exists(bus); });
    Spawn({"/usr/bin/pipewire"});
    // Its session manager gives up on a daemon that does not answer yet.
    WaitUntil("PipeWire", [&] { return Listens(runtime_dir_ + "/pipewire-0"); });
    // The session manager picks the default sink, which Serves checks for, so it has to run before
    // the last wait can succeed.
    Spawn({"/usr/bin/wireplumber"});
    Spawn({"/usr/bin/pipewire-pulse"});
    WaitUntil("PipeWire's pulse layer to take clients", [&] { return Serves(); });
}

std::map<std::string, std::string> PipeWireServer::ClientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", runtime_dir_},
            {"PIPEWIRE_RUNTIME_DIR", runtime_dir_},
            {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime_dir_ + "/bus"},
            {"PULSE_SERVER", "unix:" + runtime_dir_ + "/pulse/native"},
            {"HOME", dir_.path().string()}};
}

SilentSocket::SilentSocket() : path_((dir_.path() / "native").string()) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("no socket for the silent server");
    // Started last, because the thread uses the listener and the stop pipe at once.
    acceptor_ = std::thread([this] {
        std::vector<int> taken;
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) break;
            // Accepted connections are kept open until the end: closing one would give its client
            // an end of file, which is an answer.
            if (const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); c >= 0) taken.push_back(c);
        }
        for (int c : taken) ::close(c);
    });
}

SilentSocket::~SilentSocket() {
    // The byte wakes the thread from its endless poll. The descriptors are closed after the join,
    // so it never polls a closed or reused one.
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
    acceptor_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
}

BusyCores::BusyCores() {
    // hardware_concurrency returns 0 when it cannot tell, and then one loop is run.
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
        loops_.push_back(StartChild({"/bin/sh", "-c", "while :; do :; done"}, {}, "/dev/null"));
    }
}

BusyCores::~BusyCores() { KillAll(loops_); }
