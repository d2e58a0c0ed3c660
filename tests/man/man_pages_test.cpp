// The manual pages say what --help and the README say: the same options,
// the same settings of the emulated PC, the same exit statuses, the same
// version; and groff reads them without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opl/opl.h"
#include "read_file.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const std::string kSource = KORVANE_SOURCE_DIR;

bool IsOptionChar(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }
bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// The longest start of `text` whose characters all pass `is`.
template <typename Is>
std::string Leading(std::string_view text, Is is) {
    size_t n = 0;
    while (n < text.size() && is(text[n])) ++n;
    return std::string(text.substr(0, n));
}

// Text with roff's font changes taken away and its escapes read.
std::string Unescaped(std::string_view text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
        } else if (text[i + 1] == 'f') {
            i += 2;  // \fB, \fI, \fP, \fR
        } else {
            plain += text[i + 1] == 'e' ? '\\' : text[i + 1];  // \e is a backslash, \- a minus
            ++i;
        }
    }
    return plain;
}

// A roff line as the reader sees it. .B and .I join their words with
// spaces, the alternating macros (.BR, .IR ...) without.
std::string LineText(const std::string& line) {
    if (line.empty() || line[0] != '.') return Unescaped(line);
    const size_t space = line.find(' ');
    static const std::set<std::string> kFonts = {"B", "I", "BR", "BI", "IB", "IR", "RB", "RI"};
    if (space == std::string::npos || kFonts.count(line.substr(1, space - 1)) == 0) return "";
    const char* glue = space == 2 ? " " : "";
    std::string text;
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
    return Unescaped(text);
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

// The lines of one README section, from its heading to the next.
std::vector<std::string> ReadmeSection(const std::string& heading) {
    std::istringstream lines(ReadFile(kSource + "/README.md"));
    std::vector<std::string> section;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("## ")) inside = line == "## " + heading;
        if (inside) section.push_back(line);
    }
    EXPECT_FALSE(section.empty()) << heading;
    return section;
}

// What follows `prefix` in each line that starts with it, as far as `is` allows.
template <typename Is>
std::set<std::string> AfterEach(const std::vector<std::string>& lines, const std::string& prefix, Is is) {
    std::set<std::string> found;
    for (const std::string& line : lines) {
        if (line.starts_with(prefix)) found.insert(Leading(std::string_view(line).substr(prefix.size()), is));
    }
    return found;
}

// The numbers of "Exit status: 0 when ..., 1 when ..., 2 for ...", each
// before "when" or "for".
std::set<std::string> ExitStatusesIn(const std::string& text) {
    const size_t start = text.find("Exit status: ");
    EXPECT_NE(start, std::string::npos);
    if (start == std::string::npos) return {};
    std::istringstream words(text.substr(start, text.find('.', start) - start));
    std::set<std::string> statuses;
    for (std::string word, next; words >> word;) {
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) && words >> next &&
            (next == "when" || next == "for")) {
            statuses.insert(word);
        }
    }
    return statuses;
}

TEST(ManualPages, KorvaneRenderListsTheOptionsOfItsHelpAndTheReadme) {
    const ProcessResult help = RunProcess({.program = PROGRAM_KORVANE_RENDER, .args = {"--help"}});
    ASSERT_EQ(help.exit_code, 0);
    // "  --out DIR     write ...": the option and what it takes, up to the gap.
    std::set<std::string> in_help, help_names;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) continue;
        const std::string entry = line.substr(2, line.find("  ", 2) - 2);
        in_help.insert(entry);
        help_names.insert(Leading(entry.substr(entry.find("--")), IsOptionChar));
    }
    std::set<std::string> in_page;
    const auto tags = Tags("korvane-render.1");
    for (std::string tag : tags.at("OPTIONS")) {
        if (const size_t comma = tag.find(", "); comma != std::string::npos) tag.erase(comma + 1, 1);
        in_page.insert(tag);
    }
    EXPECT_EQ(in_page, in_help);

    std::set<std::string> in_readme = AfterEach(ReadmeSection("Rendering to files"), "| `", IsOptionChar);
    in_readme.insert({"--help", "--version"});
    EXPECT_EQ(in_readme, help_names);
}

TEST(ManualPages, KorvaneRenderHasTheExitStatusesOfTheReadme) {
    std::set<std::string> in_page;
    const auto tags = Tags("korvane-render.1");
    for (const std::string& tag : tags.at("EXIT STATUS")) in_page.insert(tag);
    std::string text;
    for (const std::string& line : ReadmeSection("Rendering to files")) text += line + " ";
    EXPECT_EQ(in_page, ExitStatusesIn(text));
}

TEST(ManualPages, KorvaneListsTheSettingsOfTheReadme) {
    std::set<std::string> in_page;
    const auto tags = Tags("korvane.1");
    for (const std::string& tag : tags.at("ENVIRONMENT")) in_page.insert(Leading(tag, IsNameChar));
    std::set<std::string> in_readme = AfterEach(ReadmeSection("Settings of the emulated PC"), "| `", IsNameChar);
    // And what the program itself reads, as it did under DOS: the names the
    // section on using it quotes in its sentence on environment variables.
    std::string text;
    for (const std::string& line : ReadmeSection("Using it")) text += line + " ";
    const size_t said = text.find("environment variables");
    ASSERT_NE(said, std::string::npos);
    const std::string sentence = text.substr(text.rfind(". ", said) + 1, said - text.rfind(". ", said));
    for (size_t at = sentence.find('`'); at != std::string::npos; at = sentence.find('`', at + 1)) {
        const std::string name = Leading(std::string_view(sentence).substr(at + 1), IsNameChar);
        if (!name.empty() && sentence.compare(at + 1 + name.size(), 1, "`") == 0) in_readme.insert(name);
    }
    EXPECT_EQ(in_page, in_readme);
}

// The lines of a page's tagged paragraph whose tag reads `tag`, tag excluded.
std::vector<std::string> Paragraph(const std::string& page, const std::string& tag) {
    std::istringstream lines(ReadFile(kSource + "/man/" + page));
    std::vector<std::string> paragraph;
    bool tag_next = false, inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".TP" || line.starts_with(".SH")) inside = false;
        if (inside) paragraph.push_back(line);
        if (tag_next) inside = LineText(line) == tag;
        tag_next = line == ".TP";
    }
    EXPECT_FALSE(paragraph.empty()) << page << ": " << tag;
    return paragraph;
}

// "a or b", "a, b or c", with `prefix` before the first.
std::set<std::string> Alternatives(std::string text, const std::string& prefix) {
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    text.erase(0, prefix.size());
    for (size_t comma; (comma = text.find(", ")) != std::string::npos;) text.replace(comma, 2, " or ");
    std::set<std::string> names;
    for (size_t at = 0;;) {
        const size_t end = text.find(" or ", at);
        names.insert(text.substr(at, end - at));
        if (end == std::string::npos) return names;
        at = end + 4;
    }
}

// The chip cores the pages and the README offer are the driver's table of them.
TEST(ManualPages, OfferTheChipCoresThereAre) {
    std::set<std::string> cores;
    for (const platform::OplCore& core : platform::OplCores()) cores.emplace(core.name);

    std::set<std::string> in_render_page;
    for (const std::string& line : Paragraph("korvane-render.1", "--opl CORE")) {
        if (line.starts_with(".B ")) in_render_page.insert(LineText(line));
    }
    EXPECT_EQ(in_render_page, cores);
    const auto tags = Tags("korvane.1");
    const auto& settings = tags.at("ENVIRONMENT");
    const auto setting = std::find_if(settings.begin(), settings.end(),
                                      [](const std::string& tag) { return tag.starts_with("KORVANE_OPL="); });
    ASSERT_NE(setting, settings.end());
    EXPECT_EQ(Alternatives(*setting, "KORVANE_OPL="), cores);
    // "| `--opl ym3812`, `nuked` or `dosbox` | ...": the first cell's names.
    for (const auto& [section, prefix] :
         {std::pair{"Rendering to files", "--opl "}, std::pair{"Settings of the emulated PC", "KORVANE_OPL="}}) {
        bool found = false;
        for (const std::string& line : ReadmeSection(section)) {
            if (!line.starts_with("| `" + std::string(prefix))) continue;
            std::string cell = line.substr(2, line.find(" |", 2) - 2);
            std::erase(cell, '`');
            EXPECT_EQ(Alternatives(cell, prefix), cores) << line;
            found = true;
        }
        EXPECT_TRUE(found) << section;
    }
}

// korvane --help names the keys of its manual page, every setting of the
// README and the manual itself; --version of both programs gives the version
// their pages carry. Alone on the command line, either answers before the
// PC is booted or anything drawn.
TEST(ManualPages, HelpAndVersionSayWhatThePagesSayAndBootNothing) {
    TempDir dir;
    const auto log = dir.path() / "driver.log", dump = dir.path() / "page.bin";
    const std::map<std::string, std::string> env = {
        {"KORVANE_AUDIO", "none"}, {"KORVANE_FMDRV_LOG", log.string()}, {"KORVANE_PAGE_DUMP", dump.string()}};
    const ProcessResult help = RunProcess({.program = PROGRAM_KORVANE, .args = {"--help"}, .env = env});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    const auto tags = Tags("korvane.1");
    for (const std::string& key : tags.at("KEYS")) {
        EXPECT_NE(help.out.find("\n  " + key + " "), std::string::npos) << key;
    }
    const std::set<std::string> settings = AfterEach(ReadmeSection("Settings of the emulated PC"), "| `", IsNameChar);
    for (const std::string& setting : settings) {
        EXPECT_NE(help.out.find(setting), std::string::npos) << setting;
    }
    EXPECT_NE(help.out.find("man korvane"), std::string::npos);

    // ".TH KORVANE 1 2026-12 "korvane 1.0" ...": the version after the program's name.
    const std::string page = ReadFile(kSource + "/man/korvane.1");
    const size_t quoted = page.find("\"korvane ");
    ASSERT_NE(quoted, std::string::npos);
    const std::string version = page.substr(quoted + 9, page.find('"', quoted + 1) - quoted - 9);
    const ProcessResult player = RunProcess({.program = PROGRAM_KORVANE, .args = {"--version"}, .env = env});
    EXPECT_EQ(player.exit_code, 0);
    EXPECT_EQ(player.out, "korvane " + version + "\n");
    const ProcessResult render = RunProcess({.program = PROGRAM_KORVANE_RENDER, .args = {"--version"}});
    EXPECT_EQ(render.exit_code, 0);
    EXPECT_EQ(render.out, "korvane-render " + version + "\n");
    EXPECT_NE(ReadFile(kSource + "/man/korvane-render.1").find("\"korvane " + version + "\""), std::string::npos);

    EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(player.out.find('\x1b'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_FALSE(std::filesystem::exists(dump));
}

// Both programs' --help name their manual page, and how to read it before
// the programs are installed; the render tool's names its exit statuses,
// those of its page.
TEST(ManualPages, HelpNamesThePageAndHowToReadItFromTheSourceTree) {
    for (const auto& [program, page] :
         {std::pair{PROGRAM_KORVANE, "korvane"}, std::pair{PROGRAM_KORVANE_RENDER, "korvane-render"}}) {
        SCOPED_TRACE(page);
        const ProcessResult help = RunProcess({.program = program, .args = {"--help"}});
        EXPECT_EQ(help.exit_code, 0);
        std::string text = help.out;
        std::replace(text.begin(), text.end(), '\n', ' ');
        EXPECT_NE(text.find(std::string("man ") + page + " "), std::string::npos);
        EXPECT_NE(text.find(std::string("man -l man/") + page + ".1"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(kSource + "/man/" + page + ".1"));
    }
    const ProcessResult help = RunProcess({.program = PROGRAM_KORVANE_RENDER, .args = {"--help"}});
    const auto tags = Tags("korvane-render.1");
    const std::vector<std::string>& in_page = tags.at("EXIT STATUS");
    EXPECT_EQ(ExitStatusesIn(help.out), std::set<std::string>(in_page.begin(), in_page.end()));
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
