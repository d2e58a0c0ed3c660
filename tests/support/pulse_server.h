#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

// A sound server of the test's own, as a user's desktop runs one: no other
// client, a null sink at the chip's rate in mono as its default (the sound
// goes nowhere, so a rewind could never change what was heard), reached
// through its own runtime folder, and the sink's monitor recorded, so the
// test reads back every sample the server played. Everything it starts
// dies with the test, however it ends.
//
//   PulseServer server;
//   server.StartRecording();
//   ... run the player with server.ClientEnvironment() ...
//   const std::vector<int16_t> heard = server.Recorded();
class TestSoundServer {
public:
    static constexpr uint32_t kRate = 49716;

    virtual ~TestSoundServer();
    TestSoundServer(const TestSoundServer&) = delete;
    TestSoundServer& operator=(const TestSoundServer&) = delete;

    // What a client needs to find this server and no other.
    virtual std::map<std::string, std::string> ClientEnvironment() const = 0;
    // Its name, for a test's.
    virtual const char* name() const = 0;

    // Records the sink's monitor from now on, into a fresh recording;
    // returns once the recording runs.
    void StartRecording();
    // Every sample of the recording so far.
    std::vector<int16_t> Recorded() const;

    // The server goes away, as when it crashes or its user logs out; what
    // was recorded stays.
    void Kill();
    // And comes back, at the same place, with nothing recording.
    void Start();
    // It stops answering (stopped by SIGSTOP), then goes on.
    void Stop();
    void Continue();

protected:
    TestSoundServer();
    // Starts the server's processes, with what a client needs to find it.
    virtual void Launch() = 0;
    // Runs `argv` in the server's process group, with the server's
    // environment and `env` added, standard output into `out_path`.
    pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                const std::string& out_path = "/dev/null");
    // Waits until `done`, or fails the test.
    void WaitUntil(const char* what, const std::function<bool()>& done) const;
    // The server takes clients and its sink is the default.
    bool Serves() const;

    TempDir dir_;
    std::string runtime_dir_;
    std::vector<pid_t> processes_;  // each in a process group of its own

private:
    pid_t recorder_ = -1;
    int recordings_ = 0;
};

// PulseAudio, with none of the system's configuration.
class PulseServer final : public TestSoundServer {
public:
    PulseServer();
    std::map<std::string, std::string> ClientEnvironment() const override;
    const char* name() const override { return "PulseAudio"; }

private:
    void Launch() override;
};

// PipeWire as today's desktops run it: the daemon, its session manager and
// its PulseAudio layer, on a session bus of the test's own, the graph at
// `rate` (a null sink's own rate, so the chip's stream is not resampled when
// it is the chip's).
class PipeWireServer final : public TestSoundServer {
public:
    explicit PipeWireServer(uint32_t rate = kRate);
    std::map<std::string, std::string> ClientEnvironment() const override;
    const char* name() const override { return "PipeWire"; }

private:
    void Launch() override;
    uint32_t rate_;
};

// A server that takes every connection and never answers: hung, as a
// stopped or deadlocked one is. Its socket is at `socket()`.
class SilentSocket {
public:
    SilentSocket();
    ~SilentSocket();
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    std::string socket() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread acceptor_;
};

// Keeps every core of the machine busy while it lives, as other work on a
// loaded machine does.
class BusyCores {
public:
    BusyCores();
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> loops_;
};
