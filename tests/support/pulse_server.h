#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

// A sound server of the test's own, as a user's desktop runs one: PulseAudio
// with no other client, a null sink at the chip's rate in mono (the sound
// goes nowhere, so a rewind could never change what was heard), reached
// through its own runtime folder, and the sink's monitor recorded, so the
// test reads back every sample the server played.
//
//   PulseServer server;
//   server.StartRecording();
//   ... run the player with server.ClientEnvironment() ...
//   const std::vector<int16_t> heard = server.Recorded();
class PulseServer {
public:
    static constexpr uint32_t kRate = 49716;

    // Starts the server and waits until it takes clients.
    PulseServer();
    // Stops the recorder and the server.
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // What a client needs to find this server and no other.
    std::map<std::string, std::string> ClientEnvironment() const;

    // Records the sink's monitor from now on; returns once the recording runs.
    void StartRecording();
    // Every sample recorded so far.
    std::vector<int16_t> Recorded() const;

    // The server goes away, as when it crashes or its user logs out.
    void Kill();

private:
    void WaitUntil(const char* what, const std::function<bool()>& done) const;
    bool HasRecorder() const;

    TempDir dir_;
    std::string runtime_dir_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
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
