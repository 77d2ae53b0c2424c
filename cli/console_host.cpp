/*
 * Converts each Windows-1251 text with U and hands it to one shared log, as a whole line or as the
 * current state of a progress line. Both status calls first keep the unconverted text, so
 * lastStatus stays in Windows-1251.
 */
#include "cli/console_host.h"

#include <string>

#include "store/text1251.h"

namespace kv::cli {

// The period runs from 01.01.2000 to today until setPeriod replaces both ends.
ConsoleHost::ConsoleHost() : start_(EncodeDate(2000, 1, 1)), end_(Today()) {}

void ConsoleHost::print(std::string_view text1251) { log_.line(U(text1251)); }

void ConsoleHost::ps(std::string_view text) {
    lastStatus_.assign(text);
    print(text);
}

void ConsoleHost::psProgress(std::string_view text, int percent) {
    lastStatus_.assign(text);
    log_.progress(U(text), percent);
}

void ConsoleHost::showImportDate(std::string_view text) {
    print(text);
}

void ConsoleHost::log(std::string_view line) {
    print(line);
}

MsgResult ConsoleHost::message(std::string_view text, std::string_view caption, MsgIcon, MsgButtons buttons) {
    if (caption.empty()) {
        print(text);
    } else {
        std::string full(caption);
        full += ": ";
        full += text;
        print(full);
    }
    return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
}

}  // namespace kv::cli
