// Numbers read and written the same under a system locale whose decimal separator is a comma, as the
// window runs (its toolkit takes the C locale from the system's): the totals line of the status bar, the
// grid's sums and margins, a number typed into a float field.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "olap/fill.h"
#include "olap/memdata.h"
#include "store/regional.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Switches the C locale to Russian (decimal comma) for the life of the object: the system's when it has
// one, else one made with localedef into a folder of the test's own. ok() is false when neither works.
class CommaLocale {
public:
    CommaLocale() {
        saved_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
            dir_ = fs::temp_directory_path() / ("kv_locale_" + std::to_string(::getpid()));
            fs::create_directories(dir_);
            const std::string make = "localedef -i ru_RU -f UTF-8 '" + (dir_ / "ru_RU.UTF-8").string() + "' >/dev/null 2>&1";
            if (std::system(make.c_str()) == 0) {
                ::setenv("LOCPATH", dir_.c_str(), 1);
                std::setlocale(LC_ALL, "ru_RU.UTF-8");
            }
        }
        ok_ = std::localeconv()->decimal_point == std::string(",");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, saved_.c_str());
        ::unsetenv("LOCPATH");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    fs::path dir_;
    bool ok_ = false;
};

TEST(CommaLocaleNumbers, ReadAndWrittenAsUnderAnyOtherLocale) {
    CommaLocale locale;
    if (!locale.ok()) GTEST_SKIP() << "no Russian locale and no localedef with the ru_RU sources (package locales)";
    // the status bar's totals line keeps its point
    EXPECT_EQ(olap::TotalsLine(33686810580.09L, 1000, 0),
              "\xc2\xfb\xf0\xf3\xf7\xea\xe0: 33686810580.09 \xf0\xf3\xe1 / \xd1\xe5\xe1\xe5\xf1\xf2\xee\xe8\xec\xee\xf1\xf2\xfc:"
              " 1000.00 \xf0\xf3\xe1 / \xcf\xf0\xe8\xe1\xfb\xeb\xfc: 33686809580.09 \xf0\xf3\xe1 / \xd0\xe5\xed\xf2\xe0"
              "\xe1\xe5\xeb\xfc\xed\xee\xf1\xf2\xfc \xef\xf0\xee\xe4\xe0\xe6: 100.0% / \xc2\xf0\xe5\xec\xff "
              "\xea\xe0\xeb\xfc\xea\xf3\xeb\xff\xf6\xe8\xe8: 0:00:00");
    // the grid's sums and margins keep their comma, and nothing else changes
    EXPECT_EQ(FormatFixed(1234.56L, 2, ','), "1234,56");
    EXPECT_EQ(FormatFixed(-0.001L, 2), "0.00");
    EXPECT_EQ(FloatToStrG(18.9L), "18,9");
    EXPECT_EQ(FloatToStrG(18.9L, '.'), "18.9");
    EXPECT_EQ(FloatToStrG(1.5e-7L), "1,5E-7");
    // a number given as a text to a float field, with a point or a comma
    olap::TMemData md;
    const int sum = md.AddField("S", olap::FieldType::Float);
    md.Open();
    for (const char* text : {"1.5", "1,5", " +1.5 "}) {
        md.Append();
        md.SetField(sum, olap::Value::Text(text));
        md.Post();
        EXPECT_EQ(md.Number(sum, md.RecordCount() - 1), 1.5) << text;
    }
}

}  // namespace
}  // namespace kv
