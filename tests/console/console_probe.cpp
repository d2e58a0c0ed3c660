// A stand-in for the program, for the console's end-to-end tests: it boots
// a PC, makes its console from the host environment, and runs the steps its
// arguments name, in order.
//
//   clear | colour FG BG | write TEXT | line TEXT | page | plain COLUMN ROW TEXT
//   keys N (read N keys, one line each) | poll (echo keys until q)
//   count (read keys until Escape, then one line with how many came before it)
//   exitproc TEXT (a line written by an exit procedure) | runerror N | abort | halt N
//
// TEXT may carry any byte as %XX.
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/host_console.h"
#include "platform/pc.h"
#include "platform/runtime/runtime.h"
#include "platform/screenkit/write_plain_at.h"
#include "test_page.h"

namespace {

using namespace platform;

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void KeyLine(char key) { WriteLine("key " + std::to_string(uint8_t(key))); }

}  // namespace

int main(int argc, char** argv) {
    Pc pc;
    AttachPc(&pc);
    Console console(pc, ConsoleOptions::FromHostEnvironment());
    int i = 1;
    const auto next = [&]() -> std::string { return i < argc ? argv[i++] : std::string(); };
    while (i < argc) {
        const std::string step = next();
        if (step == "clear") {
            ClrScr();
        } else if (step == "colour") {
            TextColor(uint8_t(std::stoi(next())));
            TextBackground(uint8_t(std::stoi(next())));
        } else if (step == "write") {
            Write(Unescape(next()));
        } else if (step == "line") {
            WriteLine(Unescape(next()));
        } else if (step == "page") {
            ClrScr();
            const TextPage page = korvane_test::TestPage();
            Move(page, FarPtr{0xB800, 0});
        } else if (step == "plain") {
            const int column = std::stoi(next());
            const int row = std::stoi(next());
            WritePlainAt(uint8_t(column), uint8_t(row), Unescape(next()));
        } else if (step == "keys") {
            for (int n = std::stoi(next()); n > 0; --n) KeyLine(ReadKey());
        } else if (step == "poll") {
            for (;;) {
                if (!KeyPressed()) continue;
                const char key = ReadKey();
                KeyLine(key);
                if (key == 'q') break;
            }
        } else if (step == "count") {
            size_t keys = 0;
            while (ReadKey() != 27) ++keys;
            WriteLine("counted " + std::to_string(keys));
        } else if (step == "exitproc") {
            AddExitProc([text = Unescape(next())] { WriteLine(text); });
        } else if (step == "runerror") {
            RunError(uint16_t(std::stoi(next())));
        } else if (step == "abort") {
            std::abort();
        } else if (step == "halt") {
            Halt(std::stoi(next()));
        } else {
            WriteLine("unknown step " + step);
            Halt(2);
        }
    }
    Halt(0);
}
