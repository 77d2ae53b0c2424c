#pragma once
// A mutator for package texts that keeps their shape: most mutations rewrite the text of one column of
// one line with libFuzzer's own mutations (the text never gains a tab or a line end, so the line keeps
// its 87 tab-ended columns), the others mutate the bytes as they are. The parser then spends its time in
// the conversions of the columns instead of in lines that end after the first few.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace kv::fuzz {

// data holds size bytes and room for maxSize; returns the new size. firstLine: the index of the first
// line whose columns are mutated (1 passes over the header line of a whole file).
inline size_t MutatePackageText(uint8_t* data, size_t size, size_t maxSize, unsigned seed, size_t firstLine) {
    std::minstd_rand rng(seed);
    if (rng() % 8 == 0 || size == 0) return LLVMFuzzerMutate(data, size, maxSize);

    // The lines at or after firstLine, then one of them and one of its tab-ended columns.
    std::vector<size_t> lineStarts;
    for (size_t i = 0, line = 0; i < size; ++line) {
        const auto* lf = static_cast<const uint8_t*>(std::memchr(data + i, '\n', size - i));
        if (line >= firstLine) lineStarts.push_back(i);
        i = lf ? static_cast<size_t>(lf - data) + 1 : size;
    }
    if (lineStarts.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    const size_t lineStart = lineStarts[rng() % lineStarts.size()];
    const auto* lf = static_cast<const uint8_t*>(std::memchr(data + lineStart, '\n', size - lineStart));
    const size_t lineEnd = lf ? static_cast<size_t>(lf - data) : size;
    std::vector<size_t> tabs;
    for (size_t i = lineStart; i < lineEnd; ++i)
        if (data[i] == '\t') tabs.push_back(i);
    if (tabs.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    const size_t column = rng() % tabs.size();
    const size_t begin = column == 0 ? lineStart : tabs[column - 1] + 1, end = tabs[column];

    // The column's text mutated on its own, with the room the whole input has left.
    const size_t length = end - begin, rest = size - length;
    if (rest >= maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<uint8_t> text(data + begin, data + end);
    text.resize(maxSize - rest);
    size_t newLength = LLVMFuzzerMutate(text.data(), length, text.size());
    for (size_t i = 0; i < newLength; ++i)
        if (text[i] == '\t' || text[i] == '\n') text[i] = static_cast<uint8_t>('0' + rng() % 10);
    std::memmove(data + begin + newLength, data + end, size - end);
    std::memcpy(data + begin, text.data(), newLength);
    return rest + newLength;
}

}  // namespace kv::fuzz
