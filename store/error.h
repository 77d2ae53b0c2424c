#pragma once
// An error that ends the current run; the window shows its text as the default error message.

#include <stdexcept>
#include <string>

#include "store/text1251.h"

namespace kv {

class RunError : public std::runtime_error {
public:
    // text1251: the message in Windows-1251
    explicit RunError(std::string text1251) : std::runtime_error(U(text1251)), text(std::move(text1251)) {}
    std::string text;  // Windows-1251
};

}  // namespace kv
