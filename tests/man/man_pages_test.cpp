// The manual pages say what --help and the README say: the same options,
// the same settings of the emulated PC, the same exit statuses; and groff
// reads them without a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"
#include "run_process.h"

namespace {

const std::string kSource = KORVANE_SOURCE_DIR;

// A roff line as the reader sees it: font macros and escapes taken away.
// .B and .I join their words with spaces, the alternating macros (.BR, .IR
// ...) without.
std::string LineText(const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        static const std::set<std::string> kFonts = {"B", "I", "BR", "BI", "IB", "IR", "RB", "RI"};
        if (kFonts.count(macro) == 0 || space == std::string::npos) return "";
        const char* glue = macro.size() == 1 ? " " : "";
        text.clear();
        std::istringstream words(line.substr(space + 1));
        for (std::string word; words >> std::ws && words.peek() != EOF;) {
            if (words.peek() == '"') {
                words.get();
                std::getline(words, word, '"');
            } else {
                words >> word;
            }
            text += (text.empty() ? "" : glue) + word;
        }
    }
    text = std::regex_replace(text, std::regex(R"(\\f[BIPR])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// Each section's tagged paragraphs: the text of the line after each .TP.
std::map<std::string, std::vector<std::string>> Tags(const std::string& page) {
    std::map<std::string, std::vector<std::string>> tags;
    std::istringstream lines(ReadFile(kSource + "/man/" + page));
    std::string section;
    bool tag_next = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".SH ")) section = line.substr(4);
        if (tag_next) tags[section].push_back(LineText(line));
        tag_next = line == ".TP";
    }
    return tags;
}

// The text of one README section, from its heading to the next.
std::string ReadmeSection(const std::string& heading) {
    const std::string readme = ReadFile(kSource + "/README.md");
    const size_t start = readme.find("\n## " + heading + "\n");
    EXPECT_NE(start, std::string::npos) << heading;
    if (start == std::string::npos) return "";
    return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex re(pattern, std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1]);
    }
    return found;
}

TEST(ManualPages, KorvaneRenderListsTheOptionsOfItsHelpAndTheReadme) {
    const ProcessResult help = RunProcess({.program = PROGRAM_KORVANE_RENDER, .args = {"--help"}});
    ASSERT_EQ(help.exit_code, 0);
    // "  --out DIR    write ...": the option and what it takes.
    const std::set<std::string> in_help = Matches(help.out, R"(^  ((-h,)?--[a-z-]+( [A-Z]+)?))");
    std::set<std::string> in_page;
    const auto tags = Tags("korvane-render.1");
    for (const std::string& tag : tags.at("OPTIONS")) {
        in_page.insert(std::regex_replace(tag, std::regex(", "), ","));
    }
    EXPECT_EQ(in_page, in_help);

    std::set<std::string> in_readme = Matches(ReadmeSection("Rendering to files"), R"(^\| `(--[a-z-]+))");
    in_readme.insert("--help");
    EXPECT_EQ(in_readme, Matches(help.out, R"(^  (?:-h,)?(--[a-z-]+))"));
}

TEST(ManualPages, KorvaneRenderHasTheExitStatusesOfTheReadme) {
    std::set<std::string> in_page;
    const auto tags = Tags("korvane-render.1");
    for (const std::string& tag : tags.at("EXIT STATUS")) in_page.insert(tag);
    // "Exit status: 0 when ..., 1 when ..., 2 for ...."
    const std::string readme = ReadmeSection("Rendering to files");
    std::smatch statuses;
    ASSERT_TRUE(std::regex_search(readme, statuses, std::regex(R"(Exit\s+status:([^.]*)\.)")));
    EXPECT_EQ(in_page, Matches(statuses[1], R"(([0-9]+) (?:when|for))"));
}

TEST(ManualPages, KorvaneListsTheSettingsOfTheReadme) {
    std::set<std::string> in_page;
    const auto tags = Tags("korvane.1");
    for (const std::string& tag : tags.at("ENVIRONMENT")) {
        std::smatch name;
        if (std::regex_search(tag, name, std::regex("^[A-Z_]+"))) in_page.insert(name[0]);
    }
    std::set<std::string> in_readme = Matches(ReadmeSection("Settings of the emulated PC"), R"(^\| `([A-Z_]+))");
    // What the program itself reads, as it did under DOS.
    for (const std::string& name : Matches(ReadmeSection("Using it"), R"(`([A-Z]+)` (?:and|environment))")) {
        in_readme.insert(name);
    }
    EXPECT_EQ(in_page, in_readme);
}

TEST(ManualPages, ReadWithoutAWarning) {
    const std::string groff = "/usr/bin/groff";
    if (!std::filesystem::exists(groff)) GTEST_SKIP() << "no groff to read the pages with";
    for (const std::string page : {"korvane.1", "korvane-render.1"}) {
        const ProcessResult run =
            RunProcess({.program = groff, .args = {"-man", "-ww", "-z", "-Tutf8", kSource + "/man/" + page}});
        EXPECT_EQ(run.exit_code, 0) << page;
        EXPECT_EQ(run.err, "") << page;
    }
}

}  // namespace
