// kalvera-gen OUTDIR --lines N --seed S: writes the 1С packages A.txt and B.txt of an invented company.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tools/generator.h"

// Turns the command line into one Generate call and reports the line counts and size. Exit codes:
// 0 when written, 1 when generation throws, 2 for bad arguments, which are caught before anything
// is written.
int main(int argc, char** argv) {
    kv::os::UseUtf8Console();
    const std::vector<std::string> args = kv::os::Arguments(argc, argv);  // UTF-8 on every system
    argc = static_cast<int>(args.size());
    std::string outDir;
    unsigned long long lines = 200000, seed = 1;
    for (int i = 1; i < argc; ++i) {
        // A reference to this element, so it still names the option after ++i below has moved on
        // to its value.
        const std::string& arg = args[i];
        // An option given last, with no value after it, falls through to the usage branch.
        if ((arg == "--lines" || arg == "--seed") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(args[++i].c_str(), &end, 10);
            if (!end || *end != '\0') {
                std::fprintf(stderr, "kalvera-gen: %s needs a whole number\n", arg.c_str());
                return 2;
            }
            (arg == "--lines" ? lines : seed) = value;
        } else if (outDir.empty() && arg.rfind("--", 0) != 0) {
            outDir = arg;
        } else {
            // An emptied outDir is the signal for the usage message below, even if a directory was
            // already read.
            outDir.clear();
            break;
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "usage: kalvera-gen OUTDIR [--lines N] [--seed S]\n");
        return 2;
    }
    try {
        const auto summary = kv::gen::Generate(outDir, lines, seed);
        std::printf("%s: A.txt %zu lines, B.txt %zu lines, %.1f MB\n", outDir.c_str(), summary.linesA,
                    summary.linesB, summary.bytes / 1e6);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalvera-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
