#include "platform/console_log.h"

namespace kv::os {
namespace {

// The characters of a UTF-8 text (each sequence counts one: the console's letters are all of one width).
size_t characters(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `limit` characters of a UTF-8 text.
std::string_view firstCharacters(std::string_view text, size_t limit) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == limit) return text.substr(0, i);
    }
    return text;
}

// The stage of a progress text: the text without the number (and a percent sign) it ends with.
std::string_view stageOf(std::string_view text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '%') --end;
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
    return text.substr(0, end);
}

}  // namespace

ConsoleLog::ConsoleLog(Stream stream) : stream_(stream), console_(IsConsole(stream)) {}

ConsoleLog::~ConsoleLog() { finish(); }

void ConsoleLog::write(const std::string& text) const { WriteText(stream_, text); }

void ConsoleLog::finish() {
    if (!pending_) return;
    pending_ = false;
    shown_ = 0;
    write("\n");
}

void ConsoleLog::line(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size() + 2);
    if (pending_) text += '\n';  // the last progress of its stage stays in view
    pending_ = false;
    shown_ = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
            text += '\n';
        } else {
            text += c;
        }
    }
    text += '\n';
    write(text);
}

void ConsoleLog::progress(std::string_view utf8, int percent) {
    const std::string_view stage = stageOf(utf8);
    if (!console_) {
        if (stage == stage_ && percent == percent_) return;
        stage_.assign(stage);
        percent_ = percent;
        write(std::string(utf8) + "\n");
        return;
    }
    stage_.assign(stage);
    percent_ = percent;
    // One line that updates: back to its start, the new text within the width, blanks over what was longer.
    const int columns = ConsoleColumns(stream_);
    const std::string_view shown = columns > 1 ? firstCharacters(utf8, static_cast<size_t>(columns - 1)) : utf8;
    const size_t width = characters(shown);
    std::string text = "\r";
    text += shown;
    if (width < shown_) text.append(shown_ - width, ' ');
    write(text);
    pending_ = true;
    shown_ = width;
}

}  // namespace kv::os
