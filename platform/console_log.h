#pragma once
// The console as a log of a program's texts (UTF-8), fit for the eye and for a file: on a terminal or a
// Windows console the progress of a long stage stays on one line that updates, every other text on a line
// of its own; into a file or a pipe every other text is a line, and of the progress texts of one stage only
// one line per whole percent.

#include <string>
#include <string_view>

#include "platform/os.h"

namespace kv::os {

class ConsoleLog {
public:
    explicit ConsoleLog(Stream stream = Stream::Error);
    ~ConsoleLog();
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    // A text that stays: a log line, a message, a status text that is no progress. Line breaks inside
    // (LF, or a carriage return alone as message boxes mark them) start new lines.
    void line(std::string_view utf8);
    // The text of a step of a long stage, done to `percent` of it. Its stage is the text without the number
    // it ends with ("... строка №120000", "... 42%").
    void progress(std::string_view utf8, int percent);
    // Ends the progress line that a console shows, so that what follows starts on a line of its own.
    void finish();

    // How the log treats its stream: as a console, or as a file or pipe.
    bool console() const { return console_; }

private:
    void write(const std::string& text) const;

    Stream stream_;
    bool console_;
    std::string stage_;  // of the last progress text
    int percent_ = -1;   // of the last progress text written
    bool pending_ = false;  // a console shows a progress line without its end
    size_t shown_ = 0;      // its width in characters
};

}  // namespace kv::os
