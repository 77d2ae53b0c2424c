#pragma once
// A package generator: writes the 1С text packages of an invented trading company ("A.txt" for its main
// firms, "B.txt" for a second firm), Windows-1251, CR LF, a header line and 87 tab-ended columns a line.
// The same lines and seed give the same bytes on every machine.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::gen {

struct Summary {
    size_t linesA = 0, linesB = 0;  // data lines, without the header lines
    uint64_t bytes = 0;             // both files together
};

// Writes outDir/A.txt (70 % of the lines) and outDir/B.txt with exactly `lines` data lines together; the
// last document of a file may be cut short. Creates outDir when it is missing. Throws std::runtime_error
// when a file cannot be written.
Summary Generate(const std::string& outDir, size_t lines, uint64_t seed);

}  // namespace kv::gen
