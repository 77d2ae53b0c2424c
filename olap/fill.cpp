// The OLAP refresh: the calculated movements of the period become the records of MD.
#include "olap/fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "olap/compare.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

using FT = FieldType;

constexpr std::array<DataSetField, kDataSetFieldCount> kFields{{
    {"DT", FT::DateTime, 0},  {"DD", FT::Date, 0},      {"D2", FT::String, 4},    {"D5", FT::String, 4},
    {"R1", FT::String, 40},   {"R2", FT::String, 20},   {"NN", FT::String, 20},   {"KS1", FT::Float, 0},
    {"KS2", FT::Float, 0},    {"SS1", FT::Float, 0},    {"SS2", FT::Float, 0},    {"SR1", FT::Float, 0},
    {"SR2", FT::Float, 0},    {"SR3", FT::Float, 0},    {"F", FT::String, 30},    {"SD1", FT::Float, 0},
    {"SD2", FT::Float, 0},    {"IDT2", FT::String, 20}, {"KG1", FT::String, 20},  {"KG2", FT::String, 20},
    {"KG3", FT::String, 20},  {"KG4", FT::String, 20},  {"K", FT::String, 40},    {"R", FT::String, 20},
    {"PG1", FT::String, 20},  {"PG2", FT::String, 30},  {"PG3", FT::String, 20},  {"P", FT::String, 60},
    {"SG1", FT::String, 20},  {"SG2", FT::String, 20},  {"SG3", FT::String, 20},  {"SG4", FT::String, 20},
    {"S", FT::String, 20},    {"HG1", FT::String, 20},  {"HG2", FT::String, 20},  {"H", FT::String, 20},
    {"MOL", FT::String, 20},  {"TG1", FT::String, 20},  {"TG2", FT::String, 20},  {"TG3", FT::String, 20},
    {"T", FT::String, 50},    {"TR1", FT::String, 20},  {"NDS", FT::String, 3},   {"E", FT::String, 20},
    {"EV", FT::Float, 0},     {"EO", FT::Float, 0},     {"DG", FT::String, 20},   {"DGD", FT::Int16, 0},
    {"MGR1", FT::String, 20}, {"MGR2", FT::String, 20}, {"MGR3", FT::String, 20}, {"MGR4", FT::String, 20},
    {"IDF", FT::UInt16, 0},   {"IDK", FT::UInt16, 0},   {"IDH", FT::UInt16, 0},   {"IDT", FT::UInt16, 0},
    {"IDP", FT::UInt16, 0},   {"OKS", FT::Float, 0},    {"OSS", FT::Float, 0},    {"OSD", FT::Float, 0},
}};

// A text field of MD that shows the entry of a dictionary whose code a movement field holds.
struct DictBinding {
    const char* field;
    bool large;
    int number;
    size_t offset;      // of the code in TMovement
    int storedBytes;    // 1 or 2; a small code kept in two bytes (S) is read from its low byte
};

#define KV_SMALL(f, n) DictBinding{#f, false, n, offsetof(TMovement, f), sizeof(TMovement::f)}
#define KV_LARGE(f, n) DictBinding{#f, true, n, offsetof(TMovement, f), sizeof(TMovement::f)}
constexpr DictBinding kDictFields[] = {
    KV_SMALL(R1, 9),    KV_SMALL(R2, 10),   KV_SMALL(F, 17),    KV_SMALL(IDT2, 85), KV_SMALL(KG1, 28),
    KV_SMALL(KG2, 29),  KV_SMALL(KG3, 30),  KV_SMALL(KG4, 31),  KV_LARGE(K, 4),     KV_SMALL(R, 22),
    KV_SMALL(PG1, 18),  KV_SMALL(PG2, 19),  KV_SMALL(PG3, 20),  KV_LARGE(P, 3),     KV_SMALL(SG1, 23),
    KV_SMALL(SG2, 24),  KV_SMALL(SG3, 25),  KV_SMALL(SG4, 26),  KV_SMALL(S, 27),    KV_SMALL(HG1, 33),
    KV_SMALL(HG2, 34),  KV_SMALL(H, 35),    KV_SMALL(MOL, 36),  KV_SMALL(TG1, 37),  KV_SMALL(TG2, 38),
    KV_SMALL(TG3, 39),  KV_LARGE(T, 5),     KV_SMALL(TR1, 41),  KV_SMALL(E, 43),    KV_LARGE(DG, 6),
    KV_SMALL(MGR1, 74), KV_SMALL(MGR2, 75), KV_SMALL(MGR3, 76), KV_SMALL(MGR4, 77),
};
#undef KV_SMALL
#undef KV_LARGE
constexpr size_t kDictFieldCount = std::size(kDictFields);

constexpr uint32_t kNotInterned = UINT32_MAX;
constexpr size_t kBatch = 64;  // entries of the working list read ahead of the records built from them

uint32_t codeAt(const TMovement& m, const DictBinding& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(&m) + b.offset;
    uint32_t code;
    if (b.storedBytes == 1) {
        code = p[0];
    } else {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        code = v;
    }
    return b.large ? code : (code & 0xFFu);
}

int requireField(const TMemData& MD, std::string_view name) {
    int index = MD.FieldIndex(name);
    if (index < 0) throw std::logic_error("data set has no field " + std::string(name));
    return index;
}

// The document of a movement as the message about its contract term names it: type, number, date and the
// term itself (Windows-1251).
std::string BadTermText(const Dictionaries& dict, const TMovement& m) {
    return W("документ \"") + dict.SmallText(9, m.R1) + W("\" № \"") + std::string(m.NN.view()) + W("\" от ") +
           DateToStr(m.DD) + W(", срок ") + FloatToStrG(m.DGD) + W(" дн.");
}

// The one message of a fill about contract terms that do not fit the field "ДоговорДней".
std::string ContractTermNotice(size_t count, const std::string& first) {
    return W("Срок договора не помещается в поле \"ДоговорДней\" (от -32768 до 32767 дней): ") + first +
           W("\rТаких движений в периоде: ") + std::to_string(count) +
           W(". Они показаны, поле \"ДоговорДней\" у них равно 0.");
}

// Writes records of MD from the row buffer: field indices resolved once, every dictionary text interned
// once per fill and then assigned by its id. The record goes to an output that also gives the ids of its
// texts: DirectRecords, the fill on one thread, or PieceRecords, a piece of the fill on several.
class RowWriter {
public:
    RowWriter(const Store& store, TMemData& MD) : store_(store), MD_(MD) {
        for (size_t i = 0; i < kDictFieldCount; ++i) {
            dictIndex_[i] = requireField(MD, kDictFields[i].field);
            dictIds_[i].assign(kDictFields[i].large ? 65536 : 256, kNotInterned);
        }
        ndsIds_.fill(kNotInterned);
        DT_ = requireField(MD, "DT"), DD_ = requireField(MD, "DD"), D2_ = requireField(MD, "D2");
        D5_ = requireField(MD, "D5"), NN_ = requireField(MD, "NN"), NDS_ = requireField(MD, "NDS");
        KS1_ = requireField(MD, "KS1"), KS2_ = requireField(MD, "KS2"), OKS_ = requireField(MD, "OKS");
        EV_ = requireField(MD, "EV"), EO_ = requireField(MD, "EO"), DGD_ = requireField(MD, "DGD");
        SS1_ = requireField(MD, "SS1"), SS2_ = requireField(MD, "SS2"), OSS_ = requireField(MD, "OSS");
        SR1_ = requireField(MD, "SR1"), SR2_ = requireField(MD, "SR2"), SR3_ = requireField(MD, "SR3");
        SD1_ = requireField(MD, "SD1"), SD2_ = requireField(MD, "SD2"), OSD_ = requireField(MD, "OSD");
        IDF_ = requireField(MD, "IDF"), IDK_ = requireField(MD, "IDK"), IDH_ = requireField(MD, "IDH");
        IDT_ = requireField(MD, "IDT"), IDP_ = requireField(MD, "IDP");
        PER_ = MD.FieldIndex(kPeriodField);  // a data set of the design's 60 fields has none
        textFields_[0] = D2_, textFields_[1] = D5_, textFields_[2] = NN_;
        for (size_t i = 0; i < kDictFieldCount; ++i) textFields_[3 + i] = dictIndex_[i];
        textFields_[3 + kDictFieldCount] = NDS_;
        numberFields_ = {DT_, DD_, KS1_, KS2_, OKS_, EV_, EO_, SS1_, SS2_, OSS_, SR1_, SR2_, SR3_, SD1_, SD2_, OSD_};
    }

    // Starts loading what writing a record of m will look up.
    void prefetch(const TMovement& m) const { MD_.PrefetchText(NN_, m.NN.view()); }

    // The texts of the four quarters and three decades; called once the old records are gone.
    void internFixedTexts() {
        static const char* const kQuarters[] = {"Кв1", "Кв2", "Кв3", "Кв4"};
        static const char* const kDecades[] = {"Дек1", "Дек2", "Дек3"};
        for (int q = 0; q < 4; ++q) quarterIds_[q] = MD_.Intern(D2_, W(kQuarters[q]));
        for (int d = 0; d < 3; ++d) decadeIds_[d] = MD_.Intern(D5_, W(kDecades[d]));
        if (PER_ >= 0) {
            periodIds_[0] = MD_.Intern(PER_, CurrentPeriodText());
            periodIds_[1] = MD_.Intern(PER_, ComparisonPeriodText());
        }
    }


    // The text that a dictionary field shows for a code.
    const std::string& dictText(size_t i, uint32_t code) const {
        const Dictionaries& dict = store_.dict;
        return kDictFields[i].large ? dict.LargeText(kDictFields[i].number, code)
                                    : dict.SmallText(kDictFields[i].number, code);
    }
    // The text id of a dictionary field's code, interned when the fill first uses the code.
    uint32_t dictId(size_t i, uint32_t code) {
        uint32_t& id = dictIds_[i][code];
        if (id == kNotInterned) id = MD_.Intern(dictIndex_[i], dictText(i, code));
        return id;
    }
    // The text id of a VAT rate, likewise.
    uint32_t rateId(uint8_t rate) {
        uint32_t& id = ndsIds_[rate];
        if (id == kNotInterned) id = MD_.Intern(NDS_, rate == 0 ? std::string() : std::to_string(rate) + "%");
        return id;
    }

    // Appends one record made from the row buffer to out, of the comparison period when comparison is
    // set; the sums of buf are converted in place.
    template <class Out>
    void write(TMovement& buf, Out& out, bool comparison = false) const {
        out.Append();
        const CivilDate date = DecodeDate(buf.DD);
        std::array<uint32_t, kTextFieldCount> ids;
        ids[0] = quarterIds_[(date.month - 1) / 3];
        ids[1] = decadeIds_[date.day <= 10 ? 0 : date.day <= 20 ? 1 : 2];
        ids[2] = out.numberId(buf.NN.view());
        for (size_t i = 0; i < kDictFieldCount; ++i) ids[3 + i] = out.dictId(i, codeAt(buf, kDictFields[i]));
        ids[3 + kDictFieldCount] = out.rateId(buf.NDS);
        out.SetTextIds(textFields_.data(), ids.data(), ids.size());
        if (PER_ >= 0) out.SetTextIds(&PER_, &periodIds_[comparison ? 1 : 0], 1);
        // a whole number of days, the usual case, needs no rounding; a term that does not fit the 16-bit
        // field even rounded (or is no number) gives 0 there, and the first such movement is reported
        const float term = buf.DGD;
        if (term == std::trunc(term) && term >= -32768 && term <= 32767) {
            out.SetInt16(DGD_, static_cast<int16_t>(term));
        } else if (const long double rounded = RoundHalfEven(term); rounded >= -32768 && rounded <= 32767) {
            out.SetInt16(DGD_, static_cast<int16_t>(rounded));
        } else {
            out.SetInt16(DGD_, 0);
            out.NoteBadTerm(buf);
        }
        out.SetUInt16(IDF_, buf.IDF);
        out.SetUInt16(IDK_, buf.IDK);
        out.SetUInt16(IDH_, buf.IDH);
        out.SetUInt16(IDT_, buf.IDT);
        out.SetUInt16(IDP_, buf.IDP);

        // VAT first, then thousands; each box is read as the record is written.
        if (out.checked(Check::NoNDS)) {
            const long double divisor = 1.0L + buf.NDS / 100.0L;
            buf.SS1 = static_cast<float>(buf.SS1 / divisor);
            buf.SS2 = static_cast<float>(buf.SS2 / divisor);
            buf.SR1 = static_cast<float>(buf.SR1 / divisor);
        }
        if (out.checked(Check::FormatDisplay)) {
            // field by field: the record is packed, so a pointer to one of its floats may be misaligned
            auto thousands = [](float sum) { return static_cast<float>(sum / 1000.0L); };
            buf.SS1 = thousands(buf.SS1), buf.SS2 = thousands(buf.SS2), buf.OSS = thousands(buf.OSS);
            buf.SR1 = thousands(buf.SR1), buf.SR2 = thousands(buf.SR2), buf.SR3 = thousands(buf.SR3);
            buf.SD1 = thousands(buf.SD1), buf.SD2 = thousands(buf.SD2);
        }
        // the copied values, the sums, and OSD, the difference of the two 32-bit sums kept in 64 bits
        const double values[kNumberFieldCount] = {buf.DT,  buf.DD,  buf.KS1, buf.KS2, buf.OKS, buf.EV,
                                                  buf.EO,  buf.SS1, buf.SS2, buf.OSS, buf.SR1, buf.SR2,
                                                  buf.SR3, buf.SD1, buf.SD2,
                                                  static_cast<double>(buf.SD2) - static_cast<double>(buf.SD1)};
        out.SetDoubles(numberFields_.data(), values, kNumberFieldCount);
    }

    // What the fill on several threads writes through.
    static constexpr size_t kTextFieldCount = 3 + kDictFieldCount + 1;  // D2, D5, NN, the dictionaries, NDS
    static constexpr size_t kNumberFieldCount = 16;
    const std::array<int, kTextFieldCount>& textFields() const { return textFields_; }
    int numberField() const { return NN_; }
    int rateField() const { return NDS_; }
    int dictField(size_t i) const { return dictIndex_[i]; }
    const Dictionaries& dict() const { return store_.dict; }

private:
    const Store& store_;
    TMemData& MD_;
    std::array<int, kDictFieldCount> dictIndex_{};
    std::array<std::vector<uint32_t>, kDictFieldCount> dictIds_;  // dictionary code -> MD text id
    std::array<uint32_t, 256> ndsIds_{};
    std::array<uint32_t, 4> quarterIds_{};
    std::array<uint32_t, 3> decadeIds_{};
    std::array<uint32_t, 2> periodIds_{};  // "Текущий", "Сравнение"
    int PER_ = -1;
    std::array<int, kTextFieldCount> textFields_{};
    std::array<int, kNumberFieldCount> numberFields_{};
    int DT_, DD_, D2_, D5_, NN_, NDS_, KS1_, KS2_, OKS_, EV_, EO_, DGD_, SS1_, SS2_, OSS_, SR1_, SR2_, SR3_,
        SD1_, SD2_, OSD_, IDF_, IDK_, IDH_, IDT_, IDP_;
};

// Writes through MD's record writer, interning every text as it comes: the fill on one thread.
class DirectRecords {
public:
    DirectRecords(IHost& host, TMemData& MD, RowWriter& rows) : host_(host), MD_(MD), rows_(rows), out_(MD) {}

    void Reserve(size_t records) { out_.Reserve(records); }

    void Append() { out_.Append(); }
    // numbers are too many to map per fill; MD finds a short text with one probe of its own
    uint32_t numberId(std::string_view number) { return MD_.Intern(rows_.numberField(), number); }
    uint32_t dictId(size_t i, uint32_t code) { return rows_.dictId(i, code); }
    uint32_t rateId(uint8_t rate) { return rows_.rateId(rate); }
    bool checked(Check box) const { return host_.checked(box); }
    void SetTextIds(const int* fields, const uint32_t* ids, size_t n) { out_.SetTextIds(fields, ids, n); }
    void SetInt16(int field, int16_t value) { out_.SetInt16(field, value); }
    // A movement whose contract term the field cannot hold: counted, and the first one kept for the message.
    void NoteBadTerm(const TMovement& buf) {
        if (badTerms_++ == 0) firstBadTerm_ = BadTermText(rows_.dict(), buf);
    }
    size_t badTerms() const { return badTerms_; }
    const std::string& firstBadTerm() const { return firstBadTerm_; }
    void SetUInt16(int field, uint16_t value) { out_.SetUInt16(field, value); }
    void SetDoubles(const int* fields, const double* values, size_t n) { out_.SetDoubles(fields, values, n); }

private:
    IHost& host_;
    TMemData& MD_;
    RowWriter& rows_;
    TMemData::RecordWriter out_;
    size_t badTerms_ = 0;
    std::string firstBadTerm_;
};

void resetSums(TMovement& buf) {
    buf.KS1 = buf.KS2 = buf.OKS = buf.SS1 = buf.SS2 = buf.OSS = 0;
    buf.SR1 = buf.SR2 = buf.SR3 = buf.SD1 = buf.SD2 = buf.EV = buf.EO = 0;
}

// The parts of a movement the fill reads: the dates, the document type and number, and everything from
// the firm to the goods type, with the length byte of DocKey. The import's own fields in between (the
// incoming and the base document) and those after DocKey are never read, nor fetched.
constexpr size_t kHeadBegin = offsetof(TMovement, DT), kHeadEnd = offsetof(TMovement, InDate);
constexpr size_t kBodyBegin = offsetof(TMovement, F), kBodyEnd = offsetof(TMovement, DocKey) + 1;
static_assert(kHeadEnd <= kBodyBegin && offsetof(TMovement, IDT2) < kBodyEnd);

// Copies the parts of m that the fill reads into a batch entry.
void copyReadParts(TMovement& to, const TMovement& m) {
    auto* t = reinterpret_cast<unsigned char*>(&to);
    const auto* f = reinterpret_cast<const unsigned char*>(&m);
    std::memcpy(t + kHeadBegin, f + kHeadBegin, kHeadEnd - kHeadBegin);
    std::memcpy(t + kBodyBegin, f + kBodyBegin, kBodyEnd - kBodyBegin);
}

// The same without SR2 (the bytes on either side of it), for a movement whose SR2 another thread may set.
void copyReadPartsButCost(TMovement& to, const TMovement& m) {
    constexpr size_t kCost = offsetof(TMovement, SR2), kCostEnd = kCost + sizeof(float);
    auto* t = reinterpret_cast<unsigned char*>(&to);
    const auto* f = reinterpret_cast<const unsigned char*>(&m);
    std::memcpy(t + kHeadBegin, f + kHeadBegin, kHeadEnd - kHeadBegin);
    std::memcpy(t + kBodyBegin, f + kBodyBegin, kCost - kBodyBegin);
    std::memcpy(t + kCostEnd, f + kCostEnd, kBodyEnd - kCostEnd);
}

// Copies the copied fields of m into the row buffer and adds its sums (all but SR2, which only "Прочее"
// with revenue adds). Each sum is stored back as a 32-bit float.
void takeIn(TMovement& buf, const TMovement& m) {
    const float KS1 = buf.KS1 + m.KS1, KS2 = buf.KS2 + m.KS2, OKS = buf.OKS + m.OKS;
    const float SS1 = buf.SS1 + m.SS1, SS2 = buf.SS2 + m.SS2, OSS = buf.OSS + m.OSS;
    const float SR1 = buf.SR1 + m.SR1, SR2 = buf.SR2, SR3 = buf.SR3 + m.SR3;
    const float SD1 = buf.SD1 + m.SD1, SD2 = buf.SD2 + m.SD2, EV = buf.EV + m.EV, EO = buf.EO + m.EO;
    // every other field of the two parts is a copied one; the rest of the buffer is never read
    auto* to = reinterpret_cast<unsigned char*>(&buf);
    const auto* from = reinterpret_cast<const unsigned char*>(&m);
    std::memcpy(to + kHeadBegin, from + kHeadBegin, kHeadEnd - kHeadBegin);
    std::memcpy(to + kBodyBegin, from + kBodyBegin, kBodyEnd - kBodyBegin);
    buf.KS1 = KS1, buf.KS2 = KS2, buf.OKS = OKS, buf.SS1 = SS1, buf.SS2 = SS2, buf.OSS = OSS;
    buf.SR1 = SR1, buf.SR2 = SR2, buf.SR3 = SR3, buf.SD1 = SD1, buf.SD2 = SD2, buf.EV = EV, buf.EO = EO;
}

// The expected number of movements in the period; the count of the working list when an editor holds
// no date, and also when the period is empty or reversed (an estimate of 0 or less would give no
// percentage).
int64_t progressEstimate(std::optional<TDateTime> start, std::optional<TDateTime> end,
                         const UninitializedVector<TMovement*>& work) {
    const auto N = static_cast<int64_t>(work.size());
    if (!start || !end) return N;
    // The span is taken in floating point first: dates of a damaged store need not make a whole number.
    const double daysBetween = std::trunc(work.back()->DD - work.front()->DD);
    const int64_t span = daysBetween >= 1 && daysBetween < 1e9 ? static_cast<int64_t>(daysBetween) : 1;
    const auto days = static_cast<int64_t>(RoundHalfEven(static_cast<long double>(*end) - *start));
    const int64_t estimate = N * days / span;
    return estimate > 0 ? estimate : N;
}

// Re-enables MD's controls when the fill ends early by an error, so the grid is not left detached.
class ControlsGuard {
public:
    explicit ControlsGuard(TMemData& MD) : MD_(MD) { MD_.DisableControls(); }
    ~ControlsGuard() {
        if (!armed_) return;
        try {
            MD_.EnableControls();
        } catch (...) {
            // the error that ended the fill is the one to report
        }
    }
    ControlsGuard(const ControlsGuard&) = delete;
    ControlsGuard& operator=(const ControlsGuard&) = delete;
    void enable() {
        armed_ = false;
        MD_.EnableControls();
    }

private:
    TMemData& MD_;
    bool armed_ = true;
};

std::string withoutSpaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

// The revenue of "Прочее" per VAT rate, in extended precision.
using RevenueByRate = std::array<long double, 256>;

// The progress text of the fill when n movements of the period are through.
// The percentage of the progress text.
int64_t progressPercent(int64_t n, int64_t estimate) {
    auto p = static_cast<int64_t>(std::trunc(static_cast<double>(n) / static_cast<double>(estimate) * 100));
    return p > 99 ? 99 : p;
}

// The progress text of the n-th movement of the period, shown through PS.
void showProgress(IHost& host, const std::string& prefix, int64_t n, int64_t estimate) {
    const int64_t p = progressPercent(n, estimate);
    host.psProgress(prefix + std::to_string(p) + "%", p < 0 ? 0 : static_cast<int>(p));
}

// ---------------------------------------------------------------------------------------------------
// The fill on several threads

// A document number as MD's text pool keys it: the length byte and the characters, zero-padded.
struct NumberKey {
    uint64_t lo = 0, hi = 0;
    bool operator==(const NumberKey&) const = default;
    std::string_view text() const { return {reinterpret_cast<const char*>(this) + 1, static_cast<size_t>(lo & 0xFF)}; }
};
static_assert(sizeof(NumberKey) == 16);

NumberKey numberKey(std::string_view number) {
    NumberKey key;
    unsigned char bytes[16] = {};
    bytes[0] = static_cast<unsigned char>(number.size());
    std::memcpy(bytes + 1, number.data(), number.size());
    std::memcpy(&key, bytes, sizeof key);
    return key;
}

uint64_t numberHash(const NumberKey& key) {
    uint64_t h = key.lo * 0x9E3779B97F4A7C15ull ^ (key.hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 29);
}

// The dictionary fields and the VAT rate, whose text ids the fill on several threads gives out once every
// record is written: codes first, in the order of their first use.
constexpr size_t kCodedFields = kDictFieldCount + 1;
constexpr size_t kRateField = kDictFieldCount;  // the VAT rate, among the coded fields

// The codes a piece uses first, per coded field, in the order of their first use in the piece.
struct FirstUses {
    std::array<std::vector<uint32_t>, kCodedFields> codes;
};

// Where the records of a piece go: straight into MD's rows, with the codes of the coded fields in their
// id columns and the document numbers aside, for text ids to be given once all pieces are through.
class PieceRecords {
public:
    // numbers: the document number of each record from `base` on.
    PieceRecords(TMemData::BulkWriter& bulk, const TMemData& MD, const RowWriter& rows, bool noNds, bool thousands,
                 UninitializedVector<NumberKey>& numbers, size_t base)
        : numbers_(numbers), base_(base), noNds_(noNds), thousands_(thousands), numberField_(rows.numberField()) {
        const int fields = MD.FieldCount();
        columns_.resize(static_cast<size_t>(fields));
        for (int f = 0; f < fields; ++f) {
            Column& c = columns_[static_cast<size_t>(f)];
            c.doubles = bulk.Doubles(f);
            c.int16s = bulk.Int16s(f);
            c.uint16s = bulk.UInt16s(f);
            c.ids16 = bulk.TextIds16(f);
            c.ids32 = bulk.TextIds32(f);
            c.date = MD.Field(f).type == FieldType::Date;
        }
        for (size_t i = 0; i < kCodedFields; ++i) seen_[i].assign(i < kDictFieldCount && kDictFields[i].large ? 65536 : 256, 0);
    }

    // The piece whose records begin at record `first`.
    void startPiece(size_t first, FirstUses& uses) {
        if (uses_)
            for (size_t i = 0; i < kCodedFields; ++i)
                for (uint32_t code : uses_->codes[i]) seen_[i][code] = 0;
        uses_ = &uses;
        next_ = first;
    }

    void Append() { record_ = next_++; }
    uint32_t numberId(std::string_view number) {
        numbers_[record_ - base_] = numberKey(number);
        return 0;
    }
    uint32_t dictId(size_t i, uint32_t code) { return use(i, code); }
    uint32_t rateId(uint8_t rate) { return use(kRateField, rate); }
    bool checked(Check box) const {
        return box == Check::NoNDS ? noNds_ : box == Check::FormatDisplay ? thousands_ : false;
    }
    void SetTextIds(const int* fields, const uint32_t* ids, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            if (fields[k] == numberField_) continue;  // given once every number is known
            Column& c = columns_[static_cast<size_t>(fields[k])];
            if (c.ids32)
                c.ids32[record_] = ids[k];
            else
                c.ids16[record_] = static_cast<uint16_t>(ids[k]);
        }
    }
    void SetInt16(int field, int16_t value) { columns_[static_cast<size_t>(field)].int16s[record_] = value; }
    // the first pass left the fill on one thread every term that the field cannot hold
    void NoteBadTerm(const TMovement&) {}
    void SetUInt16(int field, uint16_t value) { columns_[static_cast<size_t>(field)].uint16s[record_] = value; }
    void SetDoubles(const int* fields, const double* values, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            Column& c = columns_[static_cast<size_t>(fields[k])];
            c.doubles[record_] = c.date ? std::trunc(values[k]) : values[k];
        }
    }

private:
    struct Column {
        double* doubles;
        int16_t* int16s;
        uint16_t* uint16s;
        uint16_t* ids16;
        uint32_t* ids32;
        bool date;
    };
    uint32_t use(size_t i, uint32_t code) {
        if (!seen_[i][code]) {
            seen_[i][code] = 1;
            uses_->codes[i].push_back(code);
        }
        return code;
    }

    UninitializedVector<NumberKey>& numbers_;
    const size_t base_;
    const bool noNds_, thousands_;
    const int numberField_;
    std::vector<Column> columns_;
    std::array<std::vector<uint8_t>, kCodedFields> seen_;  // codes already listed for the piece
    FirstUses* uses_ = nullptr;
    size_t next_ = 0, record_ = 0;
};

// The fill on several threads. The working list is cut into pieces. A first pass finds in each piece the
// movements of the period, the records that start there and what they add to the totals; MD then grows by
// all the records at once, and every piece writes its records into their rows, with the codes of the
// dictionary fields, while the calling thread shows the progress texts in order. Once all pieces are
// through, the codes become MD's text ids in the order of their first use, and the document numbers too,
// as the fill on one thread gives them.
class ParallelFill {
public:
    struct Settings {
        std::optional<TDateTime> start, end;  // the period
        bool noNds = false, thousands = false;
        int prochee = -1;
        int64_t estimate = 1;
        std::string progressPrefix;
        // The comparison period, its records after the period's: no totals, no movement changed.
        std::optional<std::pair<TDateTime, TDateTime>> comparison;
        int64_t comparisonEstimate = 1;
        std::string comparisonPrefix;
    };

    ParallelFill(IHost& host, const Store& store, const UninitializedVector<TMovement*>& work, TMemData& MD,
                 RowWriter& rows, Settings settings, size_t grain)
        : host_(host), store_(store), work_(work), MD_(MD), rows_(rows), s_(std::move(settings)),
          grain_(std::max<size_t>(grain, 1)) {}

    // False, with nothing changed that the fill on one thread would not change alike, when that fill must
    // do it: a contract term that the field cannot hold (the fill on one thread reports it), a dictionary field
    // that might come to need 32-bit ids, or a data set with fields of its own.
    bool run(long double& revenueTotal, RevenueByRate& revenueByRate, long double& costTotal) {
        if (MD_.FieldCount() != kDataSetFieldCount + 1) return false;
        const size_t count = work_.size();
        const size_t pieces = PieceCount(count, grain_);
        count_.assign(pieces, {});
        ParallelFor(pieces, [&](size_t p) { countPiece(p); });
        for (const PieceTally& c : count_)
            if (c.refused) return false;
        for (size_t i = 0; i < kDictFieldCount; ++i) {
            const Dictionary& d =
                kDictFields[i].large ? store_.dict.large(kDictFields[i].number) : store_.dict.small(kDictFields[i].number);
            if (!MD_.TextIds32(rows_.dictField(i)) && MD_.TextCount(rows_.dictField(i)) + uint64_t{d.count()} + 1 > 65536)
                return false;
        }

        std::vector<size_t> takenBefore(pieces + 1, 0), recordsBefore(pieces + 1, 0), comparisonBefore(pieces + 1, 0);
        size_t comparisonTaken = 0;
        for (size_t p = 0; p < pieces; ++p) {
            takenBefore[p + 1] = takenBefore[p] + count_[p].taken;
            recordsBefore[p + 1] = recordsBefore[p] + count_[p].records;
            comparisonBefore[p + 1] = comparisonBefore[p] + count_[p].comparisonRecords;
            comparisonTaken += count_[p].comparisonTaken;
        }
        // the period's records, then the comparison's
        const size_t periodRecords = recordsBefore[pieces];
        const size_t records = periodRecords + comparisonBefore[pieces];

        TMemData::BulkWriter bulk(MD_);
        first_ = bulk.Append(records);
        numbers_.resize(records);
        // the codes' first uses: the period's records' over the pieces, then the comparison's
        std::vector<FirstUses> uses(2 * pieces);
        struct Outputs {
            std::unique_ptr<PieceRecords> period, comparison;
        };
        std::vector<Outputs> outputs(std::min<size_t>(ThreadCount(), pieces));
        ParallelPieces(
            pieces,
            [&](unsigned member, size_t p) {
                Outputs& o = outputs[member];
                if (!o.period) {
                    o.period = std::make_unique<PieceRecords>(bulk, MD_, rows_, s_.noNds, s_.thousands, numbers_, first_);
                    if (s_.comparison)
                        o.comparison =
                            std::make_unique<PieceRecords>(bulk, MD_, rows_, s_.noNds, s_.thousands, numbers_, first_);
                }
                o.period->startPiece(first_ + recordsBefore[p], uses[p]);
                if (o.comparison) o.comparison->startPiece(first_ + periodRecords + comparisonBefore[p], uses[pieces + p]);
                buildPiece(p, *o.period, o.comparison.get());
            },
            [&](size_t p) {
                // the totals as the fill on one thread adds them, in list order, and the progress texts
                for (const ProcheeSums& m : count_[p].prochee) {
                    if (m.revenue != 0) costTotal += m.cost;
                    revenueTotal += m.revenue;
                    revenueByRate[m.rate] += m.revenue;
                }
                for (size_t n = (takenBefore[p] + 1999) / 2000 * 2000; n < takenBefore[p + 1]; n += 2000)
                    showProgress(host_, s_.progressPrefix, static_cast<int64_t>(n), s_.estimate);
            });
        outputs.clear();
        for (size_t n = 0; n < comparisonTaken; n += 2000)
            showProgress(host_, s_.comparisonPrefix, static_cast<int64_t>(n), s_.comparisonEstimate);
        giveCodedIds(bulk, uses, records);
        giveNumberIds(bulk, records);
        bulk.Commit();
        return true;
    }

private:
    // SR1, SR2 and NDS of a movement of "Прочее", for the totals.
    struct ProcheeSums {
        float revenue, cost;
        uint8_t rate;
    };
    struct PieceTally {
        size_t taken = 0, records = 0;
        size_t comparisonTaken = 0, comparisonRecords = 0;
        bool refused = false;
        std::vector<ProcheeSums> prochee;  // the piece's movements of "Прочее", in order
    };

    bool inPeriod(TDateTime day) const { return !((s_.start && day < *s_.start) || (s_.end && day > *s_.end)); }
    bool inComparison(TDateTime day) const {
        return s_.comparison && day >= s_.comparison->first && day <= s_.comparison->second;
    }

    void countPiece(size_t p) {
        const size_t count = work_.size();
        PieceTally& c = count_[p];
        constexpr size_t kAhead = 16;
        for (size_t j = PieceBegin(p, count, grain_), end = PieceBegin(p + 1, count, grain_); j < end; ++j) {
            if (j + kAhead < count) {
                const char* ahead = reinterpret_cast<const char*>(work_[j + kAhead]);
                __builtin_prefetch(ahead + offsetof(TMovement, DD));
                __builtin_prefetch(ahead + offsetof(TMovement, DGD));
            }
            const TMovement& m = *work_[j];
            const bool period = inPeriod(m.DD), comparison = inComparison(m.DD);
            if (!period && !comparison) continue;
            if (period) {
                ++c.taken;
                if (!m.DocKey.empty()) ++c.records;
            }
            if (comparison) {
                ++c.comparisonTaken;
                if (!m.DocKey.empty()) ++c.comparisonRecords;
            }
            // A term that the 16-bit field cannot hold even rounded is left to the fill on one thread, which
            // gives it 0 and names its first document in a message.
            const float term = m.DGD;
            if (!(term == std::trunc(term) && term >= -32768 && term <= 32767)) {
                const long double rounded = RoundHalfEven(term);
                if (!(rounded >= -32768 && rounded <= 32767)) c.refused = true;
            }
        }
    }

    // The records that start in piece p, the last one taking in the movements without a key that follow
    // it, in later pieces too; and, for the piece's own movements, the cost reset of step 11.5 and their
    // values for the totals. A movement of a later piece is read without its SR2, which that piece may reset
    // meanwhile, unless its revenue is not zero (then nobody resets it). The comparison's records (into
    // comparison, when there is one) are gathered in the same walk, in a stream of their own.
    void buildPiece(size_t p, PieceRecords& out, PieceRecords* comparison) {
        const size_t count = work_.size();
        const size_t begin = PieceBegin(p, count, grain_), end = PieceBegin(p + 1, count, grain_);
        PieceTally& tally = count_[p];
        struct Stream {
            TMovement buf{};
            bool building = false, done = false;
        } streams[2];
        streams[1].done = comparison == nullptr;
        PieceRecords* outs[2] = {&out, comparison};
        std::array<TMovement, kBatch> batch;
        for (size_t first = begin; first < count && !(streams[0].done && streams[1].done); first += kBatch) {
            const size_t size = std::min(kBatch, count - first);
            for (size_t j = 0; j < size; ++j) {
                if (first + j < end)
                    copyReadParts(batch[j], *work_[first + j]);
                else
                    copyReadPartsButCost(batch[j], *work_[first + j]);
            }
            for (size_t j = 0; j < size; ++j) {
                const size_t at = first + j;
                const bool own = at < end;
                const TMovement& m = batch[j];
                for (int k = 0; k < 2; ++k) {
                    Stream& st = streams[k];
                    if (st.done || !(k == 0 ? inPeriod(m.DD) : inComparison(m.DD))) continue;
                    if (k == 0 && own && m.IDT2 == s_.prochee) {
                        if (m.SR1 == 0) work_[at]->SR2 = 0;
                        tally.prochee.push_back({m.SR1, m.SR2, m.NDS});
                    }
                    if (!m.DocKey.empty()) {
                        if (st.building) rows_.write(st.buf, *outs[k], k == 1);
                        if (!own) {
                            st.building = false;
                            st.done = true;
                            continue;
                        }
                        resetSums(st.buf);
                        st.building = true;
                    }
                    // movements without a key before the piece's first record belong to an earlier piece's
                    if (!st.building) continue;
                    takeIn(st.buf, m);
                    if (m.IDT2 == s_.prochee && m.SR1 != 0) st.buf.SR2 = st.buf.SR2 + (own ? m.SR2 : work_[at]->SR2);
                }
            }
            for (Stream& st : streams)
                if (!st.building && first + size >= end) st.done = true;  // no record starts in the piece
        }
        for (int k = 0; k < 2; ++k)
            if (!streams[k].done && streams[k].building) rows_.write(streams[k].buf, *outs[k], k == 1);
    }

    // The text ids of the coded fields: each field, on a thread of its own, interns the codes' texts in
    // the order of their first use over the pieces; then every record's code becomes its id.
    void giveCodedIds(TMemData::BulkWriter& bulk, const std::vector<FirstUses>& uses, size_t records) {
        ParallelFor(kCodedFields, [&](size_t i) {
            for (const FirstUses& piece : uses)
                for (uint32_t code : piece.codes[i]) {
                    if (i == kRateField)
                        rows_.rateId(static_cast<uint8_t>(code));
                    else
                        rows_.dictId(i, code);
                }
        });
        std::array<std::vector<uint32_t>, kCodedFields> ids;
        for (size_t i = 0; i < kCodedFields; ++i) {
            ids[i].assign(i < kDictFieldCount && kDictFields[i].large ? 65536 : 256, 0);
            for (const FirstUses& piece : uses)
                for (uint32_t code : piece.codes[i])
                    ids[i][code] = i == kRateField ? rows_.rateId(static_cast<uint8_t>(code)) : rows_.dictId(i, code);
        }
        constexpr size_t kRecords = size_t{1} << 16;
        ParallelFor(PieceCount(records, kRecords), [&](size_t p) {
            const size_t from = PieceBegin(p, records, kRecords), to = PieceBegin(p + 1, records, kRecords);
            for (size_t i = 0; i < kCodedFields; ++i) {
                const int field = i == kRateField ? rows_.rateField() : rows_.dictField(i);
                const uint32_t* map = ids[i].data();
                if (uint32_t* wide = bulk.TextIds32(field)) {
                    wide += first_;
                    for (size_t r = from; r < to; ++r) wide[r] = map[wide[r]];
                } else {
                    uint16_t* narrow = bulk.TextIds16(field) + first_;
                    for (size_t r = from; r < to; ++r) narrow[r] = static_cast<uint16_t>(map[narrow[r]]);
                }
            }
        });
    }

    // The text ids of the document numbers. The numbers are shared out among shards by their hash; each
    // shard finds, on a thread of its own, the first record of each of its numbers and whether MD holds
    // it already. The numbers new to MD get their ids in the order of their first records, which is the
    // order the fill on one thread interns them in.
    void giveNumberIds(TMemData::BulkWriter& bulk, size_t records) {
        const int field = rows_.numberField();
        constexpr size_t kShards = 256;
        constexpr size_t kRecords = size_t{1} << 16;
        const size_t ranges = PieceCount(records, kRecords);
        std::vector<size_t> at(ranges * kShards, 0);
        ParallelFor(ranges, [&](size_t p) {
            for (size_t r = PieceBegin(p, records, kRecords), to = PieceBegin(p + 1, records, kRecords); r < to; ++r)
                ++at[p * kShards + (numberHash(numbers_[r]) >> 56)];
        });
        std::vector<size_t> shardBegin;
        BucketPlaces(at, ranges, kShards, &shardBegin);
        UninitializedVector<uint32_t> byShard(records);
        ParallelFor(ranges, [&](size_t p) {
            size_t* to = &at[p * kShards];
            for (size_t r = PieceBegin(p, records, kRecords), end = PieceBegin(p + 1, records, kRecords); r < end; ++r)
                byShard[to[numberHash(numbers_[r]) >> 56]++] = static_cast<uint32_t>(r);
        });

        // ref[r]: MD's id with kId set, or the first record of the number
        constexpr uint32_t kId = 1u << 31;
        UninitializedVector<uint32_t> ref(records);
        std::vector<uint8_t> first(records, 0);
        ParallelFor(kShards, [&](size_t s) {
            struct Slot {
                NumberKey key;
                uint32_t record = UINT32_MAX;  // UINT32_MAX: empty
            };
            const size_t size = shardBegin[s + 1] - shardBegin[s];
            size_t slots = 16;
            while (slots < size * 2) slots <<= 1;
            std::vector<Slot> table(slots);
            constexpr size_t kAhead = 8;
            for (size_t k = shardBegin[s]; k < shardBegin[s + 1]; ++k) {
                if (k + kAhead < shardBegin[s + 1]) __builtin_prefetch(&numbers_[byShard[k + kAhead]]);
                const uint32_t r = byShard[k];
                const NumberKey key = numbers_[r];
                size_t slot = static_cast<size_t>(numberHash(key)) & (slots - 1);
                while (table[slot].record != UINT32_MAX && !(table[slot].key == key)) slot = (slot + 1) & (slots - 1);
                if (table[slot].record != UINT32_MAX) {
                    const uint32_t known = ref[table[slot].record];
                    ref[r] = known & kId ? known : table[slot].record;
                    continue;
                }
                table[slot] = {key, r};
                if (const int64_t id = bulk.Find(field, key.text()); id >= 0) {
                    ref[r] = kId | static_cast<uint32_t>(id);
                } else {
                    ref[r] = r;
                    first[r] = 1;
                }
            }
        });

        // The new numbers in the order of their first records, into MD's pool.
        std::vector<size_t> newBefore(ranges + 1, 0);
        ParallelFor(ranges, [&](size_t p) {
            for (size_t r = PieceBegin(p, records, kRecords), to = PieceBegin(p + 1, records, kRecords); r < to; ++r)
                newBefore[p + 1] += first[r];
        });
        for (size_t p = 0; p < ranges; ++p) newBefore[p + 1] += newBefore[p];
        UninitializedVector<uint32_t> newRecords(newBefore[ranges]);
        ParallelFor(ranges, [&](size_t p) {
            size_t k = newBefore[p];
            for (size_t r = PieceBegin(p, records, kRecords), to = PieceBegin(p + 1, records, kRecords); r < to; ++r)
                if (first[r]) newRecords[k++] = static_cast<uint32_t>(r);
        });
        const uint32_t firstNew = bulk.AddTexts(field, newRecords.size(),
                                                [&](size_t i) { return numbers_[newRecords[i]].text(); });
        ParallelFor(ranges, [&](size_t p) {
            size_t k = newBefore[p];
            for (size_t r = PieceBegin(p, records, kRecords), to = PieceBegin(p + 1, records, kRecords); r < to; ++r)
                if (first[r]) ref[r] = kId | static_cast<uint32_t>(firstNew + k++);
        });
        uint32_t* wide = bulk.TextIds32(field);
        uint16_t* narrow = bulk.TextIds16(field);
        if (wide) wide += first_;
        if (narrow) narrow += first_;
        ParallelFor(ranges, [&](size_t p) {
            for (size_t r = PieceBegin(p, records, kRecords), to = PieceBegin(p + 1, records, kRecords); r < to; ++r) {
                const uint32_t id = (ref[r] & kId ? ref[r] : ref[ref[r]]) & ~kId;
                if (wide)
                    wide[r] = id;
                else
                    narrow[r] = static_cast<uint16_t>(id);
            }
        });
    }

    IHost& host_;
    const Store& store_;
    const UninitializedVector<TMovement*>& work_;
    TMemData& MD_;
    RowWriter& rows_;
    const Settings s_;
    const size_t grain_;  // entries of the working list per piece
    std::vector<PieceTally> count_;
    size_t first_ = 0;  // the first record of the fill
    UninitializedVector<NumberKey> numbers_;  // the document number of each record from first_ on
};

}  // namespace

namespace {

// The end of a fill: the grid shown and the totals line.
void finishFill(IHost& host, ControlsGuard& controls, IOlapView* view, long double revenueTotal,
                const RevenueByRate& revenueByRate, long double costTotal, TDateTime started) {
    host.ps(W("Отображение OLAP..."));
    controls.enable();
    if (view) view->showGrid();

    // With "Без учета НДС" the cost total is the calculation's sum without VAT, so the revenue is taken
    // without VAT as well, each movement at its own rate, or the margin would compare gross with net.
    // The line stays in roubles: the thousands box is not applied to it.
    if (host.checked(Check::NoNDS)) {
        revenueTotal = 0;
        for (size_t rate = 0; rate < revenueByRate.size(); ++rate)
            revenueTotal += revenueByRate[rate] / (1.0L + static_cast<long double>(rate) / 100.0L);
    }
    host.ps(TotalsLine(revenueTotal, costTotal, Now() - started));
    if (view) view->resetChart();
    host.setCursor(Cursor::Default);
}

}  // namespace

const std::array<DataSetField, kDataSetFieldCount>& DataSetFields() { return kFields; }

void DefineDataSetFields(TMemData& MD) {
    for (const DataSetField& f : kFields)
        if (MD.FieldIndex(f.name) < 0) MD.AddField(f.name, f.type, f.size);
    if (MD.FieldIndex(kPeriodField) < 0) MD.AddField(kPeriodField, FieldType::String, 10);
}

bool HasComparisonRecords(const TMemData& MD) {
    const int field = MD.FieldIndex(kPeriodField);
    if (field < 0 || MD.Field(field).type != FieldType::String) return false;
    const std::string comparison = ComparisonPeriodText();
    for (uint32_t id = 0; id < MD.TextCount(field); ++id) {
        if (MD.TextOf(field, id) != comparison) continue;
        for (size_t r = 0; r < MD.RecordCount(); ++r)
            if (MD.TextId(field, r) == id) return true;
    }
    return false;
}

std::string TotalsLine(long double revenue, long double cost, TDateTime elapsed) {
    const long double profit = revenue - cost;
    const std::string margin =
        revenue == 0 ? std::string("0") : withoutSpaces(FormatFixedWidth(profit * 100 / revenue, 6, 1));
    return W("Выручка: ") + withoutSpaces(FormatFixedWidth(revenue, 10, 2)) + W(" руб / ") +
           W("Себестоимость: ") + withoutSpaces(FormatFixedWidth(cost, 10, 2)) + W(" руб / ") +
           W("Прибыль: ") + withoutSpaces(FormatFixedWidth(profit, 10, 2)) + W(" руб / ") +
           W("Рентабельность продаж: ") + margin + W("% / ") + W("Время калькуляции: ") + TimeToStr(elapsed);
}

void FillDataSet(IHost& host, Store& store, CalcState& calc, TMemData& MD, IOlapView* view) {
    FillDataSet(host, store, calc, MD, view, FillPlan{});
}

void FillDataSet(IHost& host, Store& store, CalcState& calc, TMemData& MD, IOlapView* view, const FillPlan& plan) {
    const auto& work = calc.work;
    if (work.empty()) {
        host.setCursor(Cursor::Default);
        return;
    }
    host.pump();

    const int64_t estimate = progressEstimate(host.period(Period::Start), host.period(Period::End), work);

    const std::string stage = W("Выгрузка результатов в OLAP...");
    const TDateTime started = Now();
    host.log(stage + TimeToStr(started));

    long double revenueTotal = 0, costTotal = 0;
    // the revenue of "Прочее" by VAT rate, for the totals line without VAT
    RevenueByRate revenueByRate{};

    if (MD.FieldCount() == 0) DefineDataSetFields(MD);
    RowWriter writer(store, MD);
    ControlsGuard controls(MD);
    MD.Open();
    if (MD.RecordCount() > 0) MD.DeleteAll();
    writer.internFixedTexts();

    const std::string progressPrefix = stage + " ";
    const int prochee = calc.codes.prochee;
    // The comparison period, from the choice and the period as they stand when the fill begins.
    const auto comparison = ComparisonPeriod(host.period(Period::Start), host.period(Period::End), host.comparison());
    const std::string comparisonPrefix = W("Выгрузка периода сравнения в OLAP... ");
    int64_t comparisonEstimate = 1;
    if (comparison) {
        host.log(W("Период сравнения: ") + DateToStr(comparison->first) + " - " + DateToStr(comparison->second));
        comparisonEstimate = progressEstimate(comparison->first, comparison->second, work);
    }

    if (ThreadCount() > 1 && work.size() >= plan.minimum) {
        // The period and the boxes as they stand now hold for the whole fill: the threads cannot ask the
        // window for them, which may change only while the window handles messages.
        ParallelFill::Settings settings;
        settings.start = host.period(Period::Start);
        settings.end = host.period(Period::End);
        settings.noNds = host.checked(Check::NoNDS);
        settings.thousands = host.checked(Check::FormatDisplay);
        settings.prochee = prochee;
        settings.estimate = estimate;
        settings.progressPrefix = progressPrefix;
        settings.comparison = comparison;
        settings.comparisonEstimate = comparisonEstimate;
        settings.comparisonPrefix = comparisonPrefix;
        if (ParallelFill(host, store, work, MD, writer, std::move(settings), plan.grain)
                .run(revenueTotal, revenueByRate, costTotal)) {
            finishFill(host, controls, view, revenueTotal, revenueByRate, costTotal, started);
            return;
        }
    }

    std::optional<DirectRecords> records(std::in_place, host, MD, writer);
    // the columns are sized once for the expected records; a larger period grows them by doubling
    const auto expected = [&](int64_t e) { return static_cast<size_t>(std::min<int64_t>(e, static_cast<int64_t>(work.size()))); };
    records->Reserve(expected(estimate) + (comparison ? expected(comparisonEstimate) : 0));

    // the entries of the comparison period, in list order, for its records after the period's
    std::vector<uint32_t> compared;
    const size_t count = work.size();
    // The list runs in goods order, not in table order, so nearly every movement is a cache miss. The read
    // parts of a batch of movements are copied into a buffer first, by a loop light enough for the misses
    // to overlap, and the records are built from that buffer.
    std::array<TMovement, kBatch> batch;
    {
        TMovement buf{};
        bool building = false;
        int64_t n = 0;
        for (size_t first = 0; first < count; first += kBatch) {
            const size_t size = std::min(kBatch, count - first);
            for (size_t j = 0; j < size; ++j) copyReadParts(batch[j], *work[first + j]);
            for (size_t j = 0; j < size; ++j) writer.prefetch(batch[j]);
            for (size_t j = 0; j < size; ++j) {
                const TMovement& m = batch[j];
                if (comparison && m.DD >= comparison->first && m.DD <= comparison->second)
                    compared.push_back(static_cast<uint32_t>(first + j));
                // The editors may change while the fill pumps messages, so they are read for every entry; an
                // editor without a date leaves its end of the period open.
                const std::optional<TDateTime> start = host.period(Period::Start), end = host.period(Period::End);
                if ((start && m.DD < *start) || (end && m.DD > *end)) continue;

                if (!m.DocKey.empty()) {
                    if (building) writer.write(buf, *records);
                    resetSums(buf);
                    building = true;
                }
                takeIn(buf, m);
                if (m.IDT2 == prochee) {
                    if (m.SR1 == 0) {
                        work[first + j]->SR2 = 0;
                    } else {
                        buf.SR2 = buf.SR2 + m.SR2;
                        costTotal += m.SR2;
                    }
                    revenueTotal += m.SR1;
                    revenueByRate[m.NDS] += m.SR1;
                }
                if (n % 2000 == 0) showProgress(host, progressPrefix, n, estimate);
                ++n;
            }
        }
        if (building) writer.write(buf, *records);
    }
    // The comparison's records: its movements only, taken as the period's are, adding to no total.
    if (comparison) {
        TMovement buf{};
        bool building = false;
        int64_t n = 0;
        for (size_t first = 0; first < compared.size(); first += kBatch) {
            const size_t size = std::min(kBatch, compared.size() - first);
            for (size_t j = 0; j < size; ++j) copyReadParts(batch[j], *work[compared[first + j]]);
            for (size_t j = 0; j < size; ++j) writer.prefetch(batch[j]);
            for (size_t j = 0; j < size; ++j) {
                const TMovement& m = batch[j];
                if (!m.DocKey.empty()) {
                    if (building) writer.write(buf, *records, true);
                    resetSums(buf);
                    building = true;
                }
                takeIn(buf, m);
                if (m.IDT2 == prochee && m.SR1 != 0) buf.SR2 = buf.SR2 + m.SR2;
                if (n % 2000 == 0) showProgress(host, comparisonPrefix, n, comparisonEstimate);
                ++n;
            }
        }
        if (building) writer.write(buf, *records, true);
    }
    const size_t badTerms = records->badTerms();
    const std::string firstBadTerm = records->firstBadTerm();
    records.reset();
    finishFill(host, controls, view, revenueTotal, revenueByRate, costTotal, started);
    if (badTerms > 0) host.notice(ContractTermNotice(badTerms, firstBadTerm), {}, MsgIcon::Warning);
}

void OLAPRefresh(IHost& host, const std::string& folder, Store& store, CalcState& calc, TMemData& MD,
                 IOlapView* view) {
    if (host.starting()) return;
    host.setCursor(Cursor::HourGlass);
    DBCalculate(host, folder, store, calc);
    FillDataSet(host, store, calc, MD, view);
}

}  // namespace kv::olap
