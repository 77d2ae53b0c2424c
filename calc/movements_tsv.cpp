/*
 * Writes the movement table as tab-separated UTF-8 text. WriteMovementsTsv sends the header names
 * and then the fields of each record through one Writer, which collects them in memory and closes
 * each field with a tab. endLine turns the last tab into a line feed and passes the buffer to the
 * stream once it has reached its threshold; the destructor writes the rest. Column names and field
 * calls are matched by position alone, so a change to one needs the same change in the other.
 */
#include "calc/movements_tsv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "store/regional.h"
#include "store/text1251.h"

namespace kv {
namespace {

constexpr const char* kHeader[] = {
    "RecNo", "DT",    "DD",   "R1",    "R2",   "NN",   "InDate", "InNo",  "BaseDate", "BaseType",
    "BaseNo", "F",    "PG1",  "PG2",   "PG3",  "P",    "R",      "SG1",   "SG2",      "SG3",
    "SG4",   "S",     "KG1",  "KG2",   "KG3",  "KG4",  "K",      "HG1",   "HG2",      "H",
    "MOL",   "TG1",   "TG2",  "TG3",   "T",    "TR1",  "NDS",    "E",     "EV",       "EO",
    "KS1",   "KS2",   "OKS",  "SS1",   "SS2",  "OSS",  "Aux52",  "Aux53", "SR1",      "SR2",
    "SR3",   "DG",    "DGD",  "Aux57", "Aux58", "SD1", "SD2",    "MGR1",  "MGR2",     "MGR3",
    "MGR4",  "IDF",   "IDP",  "IDK",   "IDH",  "IDT",  "IDT2",   "DocKey", "BaseDocKey"};
// Checks the number of names only; their order against the calls in WriteMovementsTsv has to be
// kept by hand.
static_assert(std::size(kHeader) == 69);

// Each Windows-1251 byte as its UTF-8 sequence, built once from the conversion of the store.
struct Utf8Table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> size{};
    Utf8Table() {
        for (int c = 0; c < 256; ++c) {
            const char ch = static_cast<char>(c);
            const std::string u = U(std::string_view(&ch, 1));
            // The cap at 4 keeps the copy inside the array. The Cyrillic capital at byte 0xC0, for
            // example, takes two bytes, D0 90.
            size[c] = static_cast<uint8_t>(u.size() < 4 ? u.size() : 4);
            std::memcpy(bytes[c].data(), u.data(), size[c]);
        }
    }
};

// The line being written; flushed to the stream whenever it grows past a threshold.
class Writer {
public:
    // A line starts with the buffer below kFlushAt, so up to 4096 bytes of one line fit past the
    // threshold without a reallocation.
    explicit Writer(std::ostream& out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
    ~Writer() { flush(); }

    void flush() {
        out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        buf_.clear();
    }
    void endLine() {
        // Needs at least one field written since the last line: back() on an empty buffer is
        // undefined.
        buf_.back() = '\n';  // the tab after the last field
        if (buf_.size() >= kFlushAt) flush();
    }
    void raw(std::string_view s) {
        buf_.append(s);
        buf_.push_back('\t');
    }
    template <class Int>
    void integer(Int v) {
        // The longest 64-bit integer takes 20 characters, so to_chars has room and its error code
        // is not tested. A uint8_t comes out as a number, not as a character.
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf_.append(tmp, r.ptr);
        buf_.push_back('\t');
    }
    // Keeps the type of the argument, since the shortest digits depend on it: 0.1f gives 0.1, but
    // the same value widened to double would give 0.10000000149011612.
    template <class Real>
    void real(Real v) {
        char tmp[64];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf_.append(tmp, r.ptr);
        buf_.push_back('\t');
    }
    // DD.MM.YYYY HH:MM:SS; a value outside the years 1 to 9999 is written as its number.
    void date(double v) {
        // Written as a negated range so that NaN, which fails both comparisons, also goes to
        // real().
        if (!(v >= -693593.0 && v < 2958466.0)) return real(v);
        const CivilDate d = DecodeDate(v);
        const ClockTime t = DecodeTime(v);
        char tmp[24];
        two(tmp, d.day);
        tmp[2] = '.';
        two(tmp + 3, d.month);
        tmp[5] = '.';
        // The year goes out in two halves with leading zeros: 2024 as 20 and 24, year 7 as 00 and
        // 07.
        two(tmp + 6, d.year / 100);
        two(tmp + 8, d.year % 100);
        tmp[10] = ' ';
        two(tmp + 11, t.hour);
        tmp[13] = ':';
        two(tmp + 14, t.minute);
        tmp[16] = ':';
        two(tmp + 17, t.second);
        buf_.append(tmp, 19);
        buf_.push_back('\t');
    }
    void text(std::string_view s, const Utf8Table& utf8) {
        // The unsigned char matters: as a signed char, bytes above 127 would be negative indexes.
        for (unsigned char c : s) buf_.append(utf8.bytes[c].data(), utf8.size[c]);
        buf_.push_back('\t');
    }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    static void two(char* p, int v) {
        p[0] = static_cast<char>('0' + v / 10 % 10);
        p[1] = static_cast<char>('0' + v % 10);
    }
    std::ostream& out_;
    std::string buf_;
};

}  // namespace

void WriteMovementsTsv(std::ostream& out, const Store& store) {
    static const Utf8Table utf8;
    Writer w(out);
    for (const char* name : kHeader) w.raw(name);
    w.endLine();

    const MovementTable& table = store.table;
    for (size_t i = 0; i < table.count(); ++i) {
        const TMovement& m = table[i];
        w.integer(m.RecNo);
        w.date(m.DT);
        w.date(m.DD);
        w.integer(m.R1);
        w.integer(m.R2);
        w.text(m.NN.view(), utf8);
        w.date(m.InDate);
        w.text(m.InNo.view(), utf8);
        w.date(m.BaseDate);
        w.integer(m.BaseType);
        w.text(m.BaseNo.view(), utf8);
        // Fields in one pair of braces must share a type, or the list has no deducible type. The
        // loops group neighbours only, which keeps the column order of kHeader.
        for (uint8_t code : {m.F, m.PG1, m.PG2, m.PG3}) w.integer(code);
        w.integer(m.P);
        for (uint8_t code : {m.R, m.SG1, m.SG2, m.SG3, m.SG4}) w.integer(code);
        w.integer(m.S);
        for (uint8_t code : {m.KG1, m.KG2, m.KG3, m.KG4}) w.integer(code);
        w.integer(m.K);
        for (uint8_t code : {m.HG1, m.HG2, m.H, m.MOL, m.TG1, m.TG2, m.TG3}) w.integer(code);
        w.integer(m.T);
        for (uint8_t code : {m.TR1, m.NDS, m.E}) w.integer(code);
        for (float v : {m.EV, m.EO, m.KS1, m.KS2, m.OKS, m.SS1, m.SS2, m.OSS}) w.real(v);
        w.integer(m.Aux52);
        for (float v : {m.Aux53, m.SR1, m.SR2, m.SR3}) w.real(v);
        w.integer(m.DG);
        w.real(m.DGD);
        w.integer(m.Aux57);
        for (float v : {m.Aux58, m.SD1, m.SD2}) w.real(v);
        for (uint8_t code : {m.MGR1, m.MGR2, m.MGR3, m.MGR4, m.IDF}) w.integer(code);
        w.integer(m.IDP);
        w.integer(m.IDK);
        w.integer(m.IDH);
        w.integer(m.IDT);
        w.integer(m.IDT2);
        w.text(m.DocKey.view(), utf8);
        w.text(m.BaseDocKey.view(), utf8);
        w.endLine();
    }
}

}  // namespace kv
