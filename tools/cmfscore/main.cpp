// cmfscore SCORE OUT.cmf: compiles a text score into a CMF file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cmf_score.h"

namespace {

constexpr const char* kUsage = "usage: cmfscore SCORE OUT.cmf\n";

int Fail(const std::string& message) {
    std::cerr << "cmfscore: " << message << "\n";
    return 1;
}

// Writes through a temporary file beside `path`, so a failed write never
// leaves half a song where a good one was.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            error = std::strerror(errno);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    if (argc != 3) {
        std::cerr << kUsage;
        return 2;
    }
    const std::filesystem::path score_path = argv[1], out_path = argv[2];
    std::error_code ec;
    if (std::filesystem::equivalent(score_path, out_path, ec)) {
        std::cerr << "cmfscore: the output would overwrite the score\n" << kUsage;
        return 2;
    }
    std::ifstream in(score_path, std::ios::binary);
    if (!in) return Fail("cannot read " + score_path.string() + ": " + std::strerror(errno));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + score_path.string() + ": " + std::strerror(errno));

    const cmfscore::Result result = cmfscore::CompileScore(text);
    if (!result.error.empty()) return Fail(score_path.string() + ": " + result.error);
    std::string error;
    if (!WriteFile(out_path, result.bytes, error)) return Fail("cannot write " + out_path.string() + ": " + error);
    return 0;
}
