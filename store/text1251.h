#pragma once
// Windows-1251 texts: the core keeps every text as 8-bit Windows-1251 bytes and converts only at the
// display and console edge.

#include <string>
#include <string_view>

namespace kv {

// UTF-8 to Windows-1251; a character the code page lacks becomes '?'.
std::string W(std::string_view utf8);

// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Windows-1251 to UTF-8.
std::string U(std::string_view cp1251);
// The same, appended to out (a buffer reused from text to text).
void AppendU(std::string& out, std::string_view cp1251);

}  // namespace kv
