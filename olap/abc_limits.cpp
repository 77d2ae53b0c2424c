/*
 * Reads the two ABC class limits from the settings and writes them back as text. The pair is
 * accepted only as a whole: one bad value or a wrong order gives the defaults for both and a
 * message in problem. Writing uses a decimal comma, which reading turns back into a point.
 */
#include "olap/abc_limits.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "store/settings.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// A percentage with a point or a comma; nullopt for anything else.
std::optional<double> percent(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    for (char& c : text)
        if (c == ',') c = '.';
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses leftovers: "80%" stops at the percent sign, "1.234,5" at its second
    // point. from_chars accepts "inf" and "nan", hence isfinite.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

AbcLimits ReadAbcLimits(const ProfileFile& ini, std::string& problem) {
    problem.clear();
    const AbcLimits defaults;
    const std::string a = ini.ReadString(W(settings::kSection), W(settings::kAbcLimitA), "");
    const std::string b = ini.ReadString(W(settings::kSection), W(settings::kAbcLimitB), "");
    if (a.empty() && b.empty()) return defaults;
    // A single missing limit takes its default, which must still fit the other limit below.
    const auto va = a.empty() ? std::optional(defaults.a) : percent(a);
    const auto vb = b.empty() ? std::optional(defaults.b) : percent(b);
    if (va && vb && *va > 0 && *va < *vb && *vb <= 100) return {*va, *vb};
    problem = W("Границы классов ABC в Kalvera.ini (\"") + W(settings::kAbcLimitA) + "=" + a + "\", \"" +
              W(settings::kAbcLimitB) + "=" + b + W("\") не годятся: нужны числа 0 < A < B <= 100. Взяты 80 и 95.");
    return defaults;
}

std::string AbcLimitText(double limit) {
    char buffer[64];
    // Without a precision this gives the shortest digits that read back as the same double: 82.5
    // becomes "82,5".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, limit, std::chars_format::fixed);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

bool WriteAbcLimits(ProfileFile& ini, const AbcLimits& limits) {
    return ini.WriteString(W(settings::kSection), W(settings::kAbcLimitA), AbcLimitText(limits.a)) &&
           ini.WriteString(W(settings::kSection), W(settings::kAbcLimitB), AbcLimitText(limits.b));
}

}  // namespace kv::olap
