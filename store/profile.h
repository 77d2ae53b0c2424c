#pragma once
// A settings file in the Windows profile format ("[Section]" lines and "Key=Value" lines), read and written
// in Windows-1251 with CR LF line ends. Nothing is cached: every call reads or rewrites the file.
// A missing file, section or key reads as the default; the first write creates them.
//
// A file that a text editor saved in another encoding (Notepad's UTF-8, with or without its byte-order
// mark, or its UTF-16 "Unicode") is read as it is written and rewritten in the same encoding, mark
// included, so that a file never holds two encodings. A file without a mark is UTF-8 when all of it is
// valid UTF-8 and it holds a letter beyond ASCII; otherwise Windows-1251.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

class ProfileFile {
public:
    // Open: names the file; nothing is read yet.
    explicit ProfileFile(std::string path);
    // Close: releases the object.
    ~ProfileFile() = default;

    const std::string& path() const { return path_; }

    // Section, key and value are Windows-1251; section and key names compare without regard to case.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Returns false when the file could not be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

    // List section: "Count" then "Item0", "Item1" ... Count missing or unreadable: the list is left
    // unchanged; otherwise it is cleared and the present items appended (missing ones skipped).
    void ReadList(std::string_view section, std::vector<std::string>& list) const;
    // Erases the section, then writes Count and the items.
    bool WriteList(std::string_view section, const std::vector<std::string>& list);

    // Several keys of one section in one rewrite of the file, in the order given.
    bool WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);

    // The system's code of why the last write failed (os::LastError() then); 0 for a key or value that
    // no profile file can hold.
    int lastError() const { return lastError_; }

private:
    std::string path_;
    int lastError_ = 0;
};

}  // namespace kv
