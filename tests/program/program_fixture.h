#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/player_image.h"
#include "platform/console/console.h"
#include "platform/console/host_console.h"
#include "platform/pc.h"
#include "platform/runtime/runtime_hooks.h"
#include "temp_dir.h"
#include "test_song.h"

// How a run of the program ended, thrown by the runtime's process end.
struct ProgramEnded {
    int code;
};

// The clock every test PC reads: Thursday, 26 December 2024, 1:05:09 p.m.
inline platform::DateTime TestNow() {
    platform::DateTime t;
    t.year = 2024;
    t.month = 12;
    t.day = 26;
    t.day_of_week = 4;
    t.hour = 13;
    t.minute = 5;
    t.second = 9;
    t.hundredths = 50;
    return t;
}

// A fresh PC laid out as the player's, on a fixed clock, with a console
// whose lines go to a file and whose keys come from a pipe, songs in a
// temporary directory, and every int 21h call recorded. The program's end
// comes back to the test as ProgramEnded.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        lines_path_ = dir_.path() / "console.txt";
        lines_fd_ = ::open(lines_path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        Boot();
    }
    void TearDown() override {
        console_.reset();
        platform::AttachPc(nullptr);
        CloseKeys();
        ::close(lines_fd_);
    }
    // A fresh run: the PC, the console, its keyboard and its lines.
    void Boot(platform::BootOptions options = {}) {
        console_.reset();
        CloseKeys();
        ASSERT_EQ(::ftruncate(lines_fd_, 0), 0);
        ASSERT_EQ(::lseek(lines_fd_, 0, SEEK_SET), 0);
        ASSERT_EQ(::pipe(keys_), 0);
        options.program = kPlayerImage;
        options.dos.clock = TestNow;
        pc_ = std::make_unique<platform::Pc>(std::move(options));
        platform::AttachPc(pc_.get());
        platform::SetProcessEnd([](int code) { throw ProgramEnded{code}; });
        platform::ConsoleOptions console_options;
        console_options.output_fd = lines_fd_;
        console_options.input_fd = keys_[0];
        console_options.clock = [] { return std::chrono::steady_clock::time_point{}; };
        console_ = std::make_unique<platform::Console>(*pc_, console_options);
        pc_->machine.AddTracer([this](uint8_t n, const platform::Registers& in, const platform::Registers& out) {
            if (n == 0x21) dos_calls_.push_back({in, out});
        });
    }
    // The keys the user types, all of them: the keyboard then has no more,
    // so a lone Escape is the Escape key at once.
    void TypeKeys(std::string_view keys) {
        ASSERT_EQ(::write(keys_[1], keys.data(), keys.size()), ssize_t(keys.size()));
        ::close(keys_[1]);
        keys_[1] = -1;
    }
    // Runs `part` until the run ends through the runtime; its exit code, or
    // -1 when it returned instead.
    static int RunToEnd(void (*part)()) {
        try {
            part();
        } catch (const ProgramEnded& end) {
            return end.code;
        }
        return -1;
    }
    // The characters of a row of the text page.
    std::string Row(int row) const {
        std::string text;
        for (int column = 1; column <= 80; ++column) text += char(CellByte(column, row, 0));
        return text;
    }
    uint8_t Attribute(int column, int row) const { return CellByte(column, row, 1); }
    uint8_t CellByte(int column, int row, int byte) const {
        const uint32_t cell = uint32_t((row - 1) * 80 + (column - 1));
        return pc_->machine.memory().Read8(platform::FarPtr{0xB800, uint16_t(cell * 2 + byte)});
    }
    // The lines the console wrote so far.
    std::vector<std::string> Lines() const {
        std::ifstream in(lines_path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // A song compiled from a score, padded with zero bytes to `size` if given.
    std::string Song(const std::string& name, const std::string& score, size_t size = 0) {
        std::vector<uint8_t> bytes = CompiledSong(score);
        if (size > bytes.size()) bytes.resize(size, 0);
        return dir_.Write(name, bytes).string();
    }

    struct DosCall {
        platform::Registers in, out;
    };
    void CloseKeys() {
        for (int& fd : keys_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    TempDir dir_;
    std::filesystem::path lines_path_;
    int lines_fd_ = -1;
    int keys_[2] = {-1, -1};
    std::unique_ptr<platform::Pc> pc_;
    std::unique_ptr<platform::Console> console_;
    std::vector<DosCall> dos_calls_;
};

// One instrument and one note: a song in a few dozen bytes.
inline const char* const kTinyScore =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "note 0 0 C4 48\n";
