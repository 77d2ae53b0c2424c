#pragma once
// A settings file in the Windows profile format ("[Section]" lines and "Key=Value" lines), read and written
// in Windows-1251 with CR LF line ends. Nothing is cached: every call reads or rewrites the file.
// A missing file, section or key reads as the default; the first write creates them.

#include <string>
#include <string_view>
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

private:
    std::string path_;
};

}  // namespace kv
