// Fuzz target: the conversions of a package column's text, without a whole import around them: the
// numbers (StrToNum), the dates and the times in the regional formats, and their round trip through the
// regional texts. Much faster than the package targets, so it reaches far more texts per second.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/packages.h"
#include "store/regional.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    using namespace kv::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QuietHost host;

    // A number is read or refused with one message box; what is read is a float that is no NaN.
    const float number = StrToNum(host, text);
    KV_FUZZ_CHECK(host.messages <= 1);
    KV_FUZZ_CHECK(!std::isnan(number));
    if (host.messages == 1) KV_FUZZ_CHECK(number == 0);
    if (text.empty()) KV_FUZZ_CHECK(host.messages == 0 && number == 0);

    // A date that is read shows as a text that reads back as the same day.
    if (const auto date = StrToDate(text)) {
        KV_FUZZ_CHECK(std::isfinite(*date));
        const auto again = StrToDate(DateToStr(*date));
        KV_FUZZ_CHECK(again && std::floor(*again) == std::floor(*date));
    }
    if (const auto time = StrToTime(text)) KV_FUZZ_CHECK(std::isfinite(*time));
    if (const auto moment = StrToDateTime(text)) KV_FUZZ_CHECK(std::isfinite(*moment));
    return 0;
}
