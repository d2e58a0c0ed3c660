#pragma once

namespace platform {

// The line a program waiting for something to change sleeps on: raised when
// a byte shared with another thread is written (the driver's status byte),
// when a signal comes in, or when a resident's work after the program ends
// is done. It keeps a raise until someone takes it, so a raise that comes
// before the wait is never lost. Raise is safe in a signal handler.
class WakeLine {
public:
    WakeLine();
    ~WakeLine();
    WakeLine(const WakeLine&) = delete;
    WakeLine& operator=(const WakeLine&) = delete;

    void Raise() const;
    // Whether it was raised since the last Take; lowers it.
    bool Take() const;
    // Readable while raised, for poll().
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace platform
