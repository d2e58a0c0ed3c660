#pragma once
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/pc.h"

// A stand-in resident FM driver for tests: the signature at offset 103h of
// its own block, a handler on any vector, every call recorded. Play sets the
// status byte to FFh, stop to 0, as the real driver does. It must go before
// the PC it lives in.
class FakeFmDriver {
public:
    struct Call {
        uint16_t function, ax, cx, dx, di;
    };

    FakeFmDriver(platform::Pc& pc, uint8_t vector, uint16_t handler_offset = 0x0200, const char signature_tail = '\0')
        : pc_(pc) {
        platform::Registers r;
        r.set_ah(0x48);
        r.bx = 0x40;
        pc.machine.Intr(0x21, r);
        segment_ = r.ax;
        status_ = platform::FarPtr{segment_, 0x0300};
        const char text[] = {'F', 'M', 'D', 'R', 'V', signature_tail};
        for (int i = 0; i < 6; ++i)
            pc.machine.memory().Write8(platform::FarPtr{segment_, uint16_t(0x103 + i)}, uint8_t(text[i]));
        const platform::FarPtr code{segment_, handler_offset};
        pc.machine.RegisterHandler(code, [this](platform::Registers& regs) { Service(regs); });
        pc.machine.SetVector(vector, code);
    }

    ~FakeFmDriver() { JoinSongEnd(); }
    FakeFmDriver(const FakeFmDriver&) = delete;
    FakeFmDriver& operator=(const FakeFmDriver&) = delete;

    // From now on every song ends by itself: play is followed by the end of
    // the song, written from a thread of the driver's own as its timer
    // interrupt would write it, at a moment the program cannot know.
    void EndSongsByThemselves() { songs_end_ = true; }

    uint16_t segment() const { return segment_; }
    platform::FarPtr status_address() const { return status_; }
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<uint16_t> functions() const {
        std::vector<uint16_t> f;
        for (const Call& c : calls_) f.push_back(c.function);
        return f;
    }
    void SetStatus(uint8_t value) { pc_.machine.memory().StoreShared(status_.Linear(), value); }

private:
    void Service(platform::Registers& r) {
        calls_.push_back(Call{r.bx, r.ax, r.cx, r.dx, r.di});
        switch (r.bx) {
            case 1: {
                const platform::FarPtr before = status_;
                status_ = platform::FarPtr{r.dx, r.ax};
                r.dx = before.segment;
                r.ax = before.offset;
                break;
            }
            case 6:
                JoinSongEnd();
                SetStatus(0xFF);
                if (songs_end_) {
                    song_end_ = std::thread(
                        [memory = &pc_.machine.memory(), at = status_.Linear()] { memory->StoreShared(at, 0); });
                }
                break;
            case 7:
                JoinSongEnd();
                SetStatus(0);
                break;
            default: break;
        }
    }

    void JoinSongEnd() {
        if (song_end_.joinable()) song_end_.join();
    }

    platform::Pc& pc_;
    uint16_t segment_ = 0;
    platform::FarPtr status_;
    std::vector<Call> calls_;
    bool songs_end_ = false;
    std::thread song_end_;
};
