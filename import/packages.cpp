// The 1С text package parser: every "*.txt" file of the program folder, one movement a line, parsed in
// place from a read buffer, tab to tab.
#include "import/packages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "import/package_folder.h"
#include "store/error.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv {
namespace {

constexpr int kColumns = 87;
constexpr TDateTime kDate1900 = 2.0;  // 01.01.1900

// ---------------------------------------------------------------------------------------------------
// Numbers

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a package number: blanks, a sign, digits with an optional point (the first comma counts as the
// point) and fraction digits, an optional exponent. The whole text must be used.
bool parseNumber(std::string_view text, float& out) {
    const size_t comma = text.find(',');
    auto at = [&](size_t i) { return i == comma ? '.' : text[i]; };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t numberStart = i;

    uint64_t mantissa = 0;
    int significant = 0, digits = 0, exp10 = 0;
    bool exact = true;  // every digit went into the mantissa
    auto digit = [&](char c, bool fraction) {
        ++digits;
        if (mantissa == 0 && c == '0') {
            if (fraction) --exp10;
            return;
        }
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++significant;
            if (fraction) --exp10;
        } else {
            exact = false;
            if (!fraction) ++exp10;
        }
    };
    while (i < n && isDigit(at(i))) digit(at(i++), false);
    if (i < n && at(i) == '.') {
        ++i;
        while (i < n && isDigit(at(i))) digit(at(i++), true);
    }
    if (digits == 0) return false;
    if (i < n && (at(i) == 'E' || at(i) == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (at(i) == '+' || at(i) == '-')) expNegative = at(i++) == '-';
        if (i >= n || !isDigit(at(i))) return false;
        int e = 0;
        while (i < n && isDigit(at(i))) {
            if (e < 100000) e = e * 10 + (at(i) - '0');
            ++i;
        }
        exp10 += expNegative ? -e : e;
    }
    if (i != n) return false;

    double value;
    if (exact && mantissa < (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        // Both operands are exact, so one division or multiplication gives the correctly rounded double.
        value = static_cast<double>(mantissa);
        value = exp10 < 0 ? value / kPow10[-exp10] : value * kPow10[exp10];
    } else {
        std::string ascii(text.substr(numberStart));
        if (comma != std::string_view::npos && comma >= numberStart) ascii[comma - numberStart] = '.';
        auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
        if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
    }
    if (value > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(negative ? -value : value);
    return true;
}

// A decimal integer as the VAT column holds it: leading blanks, a sign, digits, within 32 bits.
bool parseInteger(std::string_view text, int32_t& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{1} << 31) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The column table

enum class Conv : uint8_t {
    None,      // not read
    DocDate,   // column 1: DD, DT and RecNo
    Small,     // small dictionary code, one byte
    SmallWord, // small dictionary code in a 16-bit field (S)
    Large,     // large dictionary code
    SmallKey,  // package letter + text, small dictionary
    LargeKey,  // package letter + text, large dictionary
    Text12,    // fixed text of 12 characters
    Key11,     // package letter + text, cut to 11 characters
    InDate,    // column 12, empty allowed
    BaseDate,  // column 14, empty allowed
    Number,    // StrToNum into a float
    Revenue,   // column 54: SR1, with SR2 and SR3 set to zero
    Vat,       // column 42: whole number, low 8 bits
};

struct Column {
    Conv conv = Conv::None;
    uint8_t dict = 0;     // dictionary number
    uint16_t offset = 0;  // field offset in TMovement
};

#define KV_FIELD(f) static_cast<uint16_t>(offsetof(TMovement, f))

struct ColumnTable {
    Column col[kColumns + 1];
    constexpr ColumnTable() : col{} {
        auto set = [this](int c, Conv conv, uint16_t offset, int dict = 0) {
            col[c] = Column{conv, static_cast<uint8_t>(dict), offset};
        };
        set(1, Conv::DocDate, KV_FIELD(DD));
        set(9, Conv::Small, KV_FIELD(R1), 9);
        set(10, Conv::Small, KV_FIELD(R2), 10);
        set(11, Conv::Text12, KV_FIELD(NN));
        set(12, Conv::InDate, KV_FIELD(InDate));
        set(13, Conv::Text12, KV_FIELD(InNo));
        set(14, Conv::BaseDate, KV_FIELD(BaseDate));
        set(15, Conv::Small, KV_FIELD(BaseType), 9);
        set(16, Conv::Text12, KV_FIELD(BaseNo));
        set(17, Conv::Small, KV_FIELD(F), 17);
        set(18, Conv::Small, KV_FIELD(PG1), 18);
        set(19, Conv::Small, KV_FIELD(PG2), 19);
        set(20, Conv::Small, KV_FIELD(PG3), 20);
        set(21, Conv::Large, KV_FIELD(P), 3);
        set(22, Conv::Small, KV_FIELD(R), 22);
        set(23, Conv::Small, KV_FIELD(SG1), 23);
        set(24, Conv::Small, KV_FIELD(SG2), 24);
        set(25, Conv::Small, KV_FIELD(SG3), 25);
        set(26, Conv::Small, KV_FIELD(SG4), 26);
        set(27, Conv::SmallWord, KV_FIELD(S), 27);
        set(28, Conv::Small, KV_FIELD(KG1), 28);
        set(29, Conv::Small, KV_FIELD(KG2), 29);
        set(30, Conv::Small, KV_FIELD(KG3), 30);
        set(31, Conv::Small, KV_FIELD(KG4), 31);
        set(32, Conv::Large, KV_FIELD(K), 4);
        set(33, Conv::Small, KV_FIELD(HG1), 33);
        set(34, Conv::Small, KV_FIELD(HG2), 34);
        set(35, Conv::Small, KV_FIELD(H), 35);
        set(36, Conv::Small, KV_FIELD(MOL), 36);
        set(37, Conv::Small, KV_FIELD(TG1), 37);
        set(38, Conv::Small, KV_FIELD(TG2), 38);
        set(39, Conv::Small, KV_FIELD(TG3), 39);
        set(40, Conv::Large, KV_FIELD(T), 5);
        set(41, Conv::Small, KV_FIELD(TR1), 41);
        set(42, Conv::Vat, KV_FIELD(NDS));
        set(43, Conv::Small, KV_FIELD(E), 43);
        set(44, Conv::Number, KV_FIELD(EV));
        set(45, Conv::Number, KV_FIELD(EO));
        set(46, Conv::Number, KV_FIELD(KS1));
        set(47, Conv::Number, KV_FIELD(KS2));
        set(49, Conv::Number, KV_FIELD(SS1));
        set(50, Conv::Number, KV_FIELD(SS2));
        set(52, Conv::Small, KV_FIELD(Aux52), 52);
        set(53, Conv::Number, KV_FIELD(Aux53));
        set(54, Conv::Revenue, KV_FIELD(SR1));
        set(55, Conv::Large, KV_FIELD(DG), 6);
        set(56, Conv::Number, KV_FIELD(DGD));
        set(57, Conv::Small, KV_FIELD(Aux57), 52);
        set(58, Conv::Number, KV_FIELD(Aux58));
        set(59, Conv::Number, KV_FIELD(SD1));
        set(60, Conv::Number, KV_FIELD(SD2));
        set(74, Conv::Small, KV_FIELD(MGR1), 74);
        set(75, Conv::Small, KV_FIELD(MGR2), 75);
        set(76, Conv::Small, KV_FIELD(MGR3), 76);
        set(77, Conv::Small, KV_FIELD(MGR4), 77);
        set(78, Conv::SmallKey, KV_FIELD(IDF), 78);
        set(79, Conv::LargeKey, KV_FIELD(IDP), 7);
        set(81, Conv::LargeKey, KV_FIELD(IDK), 8);
        set(83, Conv::SmallKey, KV_FIELD(IDH), 83);
        set(84, Conv::LargeKey, KV_FIELD(IDT), 9);
        set(85, Conv::Small, KV_FIELD(IDT2), 85);
        set(86, Conv::Key11, KV_FIELD(DocKey));
        set(87, Conv::Key11, KV_FIELD(BaseDocKey));
    }
};

#undef KV_FIELD

constexpr ColumnTable kTable;

template <class T>
void store(TMovement& rec, uint16_t offset, T value) {
    std::memcpy(reinterpret_cast<char*>(&rec) + offset, &value, sizeof value);
}

// The eighth non-empty field of the line, splitting at tabs and counting the text after the last tab too.
std::string_view eighthNonEmptyField(const char* begin, const char* end) {
    int found = 0;
    const char* p = begin;
    while (p <= end) {
        const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
        const char* fieldEnd = tab ? tab : end;
        if (fieldEnd > p && ++found == 8) return {p, static_cast<size_t>(fieldEnd - p)};
        if (!tab) break;
        p = tab + 1;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------
// One import

class Importer {
public:
    Importer(IHost& host, Store& store) : host_(host), store_(store) {
        for (auto& t : cacheText_) t.reserve(64);
        scratch_.reserve(64);
    }

    // Reads one package file; m counts the movements over all files.
    void readFile(const PackageFile& file, int counter);

    size_t count() const { return m_; }

private:
    void parseLine(const char* begin, const char* end);
    void convert(int column, std::string_view text, TMovement& rec, const char* lineBegin, const char* lineEnd);
    uint32_t dictCode(int column, const Column& rule, std::string_view text);
    [[noreturn]] void fail(int column, const std::string& what) const;
    void resetCaches() { std::fill(std::begin(cacheValid_), std::end(cacheValid_), false); }
    void progress();

    IHost& host_;
    Store& store_;
    size_t m_ = 0;
    // The file being read
    std::string name_;       // Windows-1251
    std::string progress_;   // "Загрузка N пакета: \"name\""
    char letter_ = 0;
    size_t lineNo_ = 0;      // line number in the file, the header being line 1
    // Per column: the last text looked up and its code, so a run of equal texts costs one comparison.
    std::string cacheText_[kColumns + 1];
    uint32_t cacheCode_[kColumns + 1] = {};
    bool cacheValid_[kColumns + 1] = {};
    std::string scratch_;    // letter + text for the key columns
};

void Importer::fail(int column, const std::string& what) const {
    std::string text = W("Ошибка в файле \"") + name_ + W("\", строка ") + std::to_string(lineNo_);
    if (column > 0) text += W(", колонка ") + std::to_string(column);
    text += ": " + what;
    throw RunError(std::move(text));
}

uint32_t Importer::dictCode(int column, const Column& rule, std::string_view text) {
    if (cacheValid_[column] && cacheText_[column] == text) return cacheCode_[column];
    std::string_view key = text;
    if (rule.conv == Conv::SmallKey || rule.conv == Conv::LargeKey) {
        scratch_.assign(1, letter_);
        scratch_.append(text);
        key = scratch_;
    }
    uint32_t code;
    try {
        const bool small = rule.conv == Conv::Small || rule.conv == Conv::SmallWord || rule.conv == Conv::SmallKey;
        code = small ? store_.dict.SmallDictCode(rule.dict, key) : store_.dict.LargeDictCode(rule.dict, key);
    } catch (const DictionaryFull& e) {
        fail(column, DictionaryFullText(e));
    }
    cacheText_[column].assign(text);
    cacheCode_[column] = code;
    cacheValid_[column] = true;
    return code;
}

void Importer::convert(int column, std::string_view text, TMovement& rec, const char* lineBegin,
                       const char* lineEnd) {
    const Column& rule = kTable.col[column];
    switch (rule.conv) {
        case Conv::None:
            return;
        case Conv::DocDate: {
            rec.RecNo = static_cast<int32_t>(m_);
            const std::string_view time = eighthNonEmptyField(lineBegin, lineEnd);
            if (auto date = StrToDate(text)) {
                // The date of column 1 stands; a time that is no time leaves it at midnight.
                rec.DD = *date;
                rec.DT = *date;
                if (!time.empty()) {
                    if (auto t = StrToTime(time)) rec.DT = *date < 0 ? *date - *t : *date + *t;
                }
            } else {
                host_.log(W("Ошибка конвертации \"ДатаДок\" из даты \"") + std::string(text) + "\"");
                rec.DD = rec.DT = kDate1900;
            }
            return;
        }
        case Conv::InDate:
        case Conv::BaseDate: {
            TDateTime value = kDate1900;
            if (!text.empty() && text != ".  .") {
                if (auto date = StrToDate(text)) {
                    value = *date;
                } else {
                    host_.log(W(rule.conv == Conv::InDate ? "Ошибка конвертации \"ВходДата\" из даты \""
                                                          : "Ошибка конвертации \"ОснДата\" из даты \"") +
                              std::string(text) + "\"");
                }
            }
            store(rec, rule.offset, value);
            return;
        }
        case Conv::Small:
        case Conv::SmallKey:
            store(rec, rule.offset, static_cast<uint8_t>(dictCode(column, rule, text)));
            return;
        case Conv::SmallWord:
        case Conv::Large:
        case Conv::LargeKey:
            store(rec, rule.offset, static_cast<uint16_t>(dictCode(column, rule, text)));
            return;
        case Conv::Text12:
            reinterpret_cast<ShortStr<12>*>(reinterpret_cast<char*>(&rec) + rule.offset)->assign(text);
            return;
        case Conv::Key11: {
            char key[11];
            key[0] = letter_;
            const size_t n = std::min<size_t>(text.size(), 10);
            std::memcpy(key + 1, text.data(), n);
            reinterpret_cast<ShortStr<11>*>(reinterpret_cast<char*>(&rec) + rule.offset)->assign({key, n + 1});
            return;
        }
        case Conv::Number:
            store(rec, rule.offset, StrToNum(host_, text));
            return;
        case Conv::Revenue:
            rec.SR1 = StrToNum(host_, text);
            rec.SR2 = 0;
            rec.SR3 = 0;
            return;
        case Conv::Vat: {
            int32_t value;
            if (!parseInteger(text, value))
                fail(column, W("\"") + std::string(text) + W("\" не является целым числом (ставка НДС)"));
            rec.NDS = static_cast<uint8_t>(value);
            return;
        }
    }
}

void Importer::parseLine(const char* begin, const char* end) {
    TMovement& rec = store_.table[m_];
    const size_t length = static_cast<size_t>(end - begin);
    const char* tab = static_cast<const char*>(std::memchr(begin, '\t', length));
    // A first column of fewer than two characters, or no tab at all: no column of the line is read.
    if (!tab || tab - begin < 2) return;
    const char* from = begin;
    for (int column = 1; tab && column <= kColumns; ++column) {
        convert(column, {from, static_cast<size_t>(tab - from)}, rec, begin, end);
        from = tab + 1;
        tab = static_cast<const char*>(std::memchr(from, '\t', static_cast<size_t>(end - from)));
    }
}

void Importer::progress() {
    host_.ps(progress_ + W(" строка №") + std::to_string(m_));
}

void Importer::readFile(const PackageFile& file, int counter) {
    name_ = file.name1251;
    letter_ = name_.empty() ? '\0' : name_[0];
    progress_ = W("Загрузка ") + std::to_string(counter) + W(" пакета: \"") + name_ + "\"";
    host_.ps(progress_);

    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        host_.message(W("Файл импорта не найден!"), W("Ошибка файла"), MsgIcon::Error);
        return;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    resetCaches();
    lineNo_ = 0;
    constexpr size_t kChunk = size_t{8} << 20;
    std::vector<char> buffer(kChunk);
    size_t filled = 0;  // bytes of buffer holding unread text
    bool eof = false;

    // Handles one line [begin, end) without its LF; the first line of the file is the header.
    auto line = [&](char* begin, char* end) {
        if (end > begin && end[-1] == '\r') --end;
        // A CR inside the line is dropped from it.
        if (char* cr = static_cast<char*>(std::memchr(begin, '\r', static_cast<size_t>(end - begin)))) {
            char* out = cr;
            for (char* p = cr; p < end; ++p)
                if (*p != '\r') *out++ = *p;
            end = out;
        }
        ++lineNo_;
        if (lineNo_ == 1) return;
        if (m_ >= MovementTable::kCapacity)
            fail(0, W("в пакетах больше ") + std::to_string(MovementTable::kCapacity) +
                        W(" строк данных, столько движений таблица не вмещает"));
        parseLine(begin, end);
        if (m_ % 10000 == 0) progress();
        ++m_;
    };

    while (!eof) {
        if (filled == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than the buffer
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw RunError(W("Ошибка чтения файла \"") + name_ + "\": " + W(std::strerror(errno)));
        }
        if (got == 0) eof = true;
        filled += static_cast<size_t>(got);

        char* p = buffer.data();
        char* const stop = buffer.data() + filled;
        while (p < stop) {
            char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
            if (!lf) break;
            line(p, lf);
            p = lf + 1;
        }
        if (eof && p < stop) {
            line(p, stop);  // the last line, without a line end
            p = stop;
        }
        filled = static_cast<size_t>(stop - p);
        if (filled > 0 && p != buffer.data()) std::memmove(buffer.data(), p, filled);
    }
}

}  // namespace

float StrToNum(IHost& host, std::string_view text) {
    if (text.empty()) return 0;
    float value;
    if (parseNumber(text, value)) return value;
    std::string shown(text);
    if (auto comma = shown.find(','); comma != std::string::npos) shown[comma] = '.';
    host.message(W("Ошибка преобразования строки \"") + shown + W("\" в число! Число будет равно нулю."));
    return 0;
}

void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store) {
    // The new table and dictionaries are built aside; the caller's store changes only on success.
    auto fresh = std::make_unique<Store>();
    fresh->table.SizeToCapacity();
    Importer importer(host, *fresh);
    int counter = 0;
    for (const PackageFile& file : ListPackageFiles(folder)) importer.readFile(file, ++counter);
    fresh->table.CutToCount(importer.count());
    host.ps(W("Импортировано: ") + std::to_string(importer.count()) + W(" движений"));
    store = std::move(fresh);
}

}  // namespace kv
