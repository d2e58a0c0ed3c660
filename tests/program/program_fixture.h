#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/host_console.h"
#include "platform/console/console.h"
#include "platform/pc.h"
#include "temp_dir.h"
#include "test_song.h"

// A fresh PC with a console whose lines go to a file, songs in a temporary
// directory, and every int 21h call recorded.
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
        ::close(lines_fd_);
    }
    void Boot(platform::BootOptions options = {}) {
        console_.reset();
        pc_ = std::make_unique<platform::Pc>(std::move(options));
        platform::AttachPc(pc_.get());
        platform::ConsoleOptions console_options;
        console_options.output_fd = lines_fd_;
        console_ = std::make_unique<platform::Console>(*pc_, console_options);
        pc_->machine.AddTracer([this](uint8_t n, const platform::Registers& in, const platform::Registers& out) {
            if (n == 0x21) dos_calls_.push_back({in, out});
        });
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
    TempDir dir_;
    std::filesystem::path lines_path_;
    int lines_fd_ = -1;
    std::unique_ptr<platform::Pc> pc_;
    std::unique_ptr<platform::Console> console_;
    std::vector<DosCall> dos_calls_;
};

// One instrument and one note: a song in a few dozen bytes.
inline const char* const kTinyScore =
    "ticks-per-second 96\n"
    "instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\n"
    "note 0 0 C4 48\n";
