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
// once per fill and then assigned by its id.
class RowWriter {
public:
    RowWriter(IHost& host, const Store& store, TMemData& MD) : host_(host), store_(store), MD_(MD) {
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
    }

    // Appends one record made from the row buffer; the sums of buf are converted in place.
    void write(TMovement& buf, TMemData::RecordWriter& out) {
        out.Append();
        const CivilDate date = DecodeDate(buf.DD);
        std::array<uint32_t, kTextFieldCount> ids;
        ids[0] = quarterIds_[(date.month - 1) / 3];
        ids[1] = decadeIds_[date.day <= 10 ? 0 : date.day <= 20 ? 1 : 2];
        // numbers are too many to map per fill; MD finds a short text with one probe of its own
        ids[2] = MD_.Intern(NN_, buf.NN.view());
        for (size_t i = 0; i < kDictFieldCount; ++i) {
            const uint32_t code = codeAt(buf, kDictFields[i]);
            uint32_t& id = dictIds_[i][code];
            if (id == kNotInterned) {
                const Dictionaries& dict = store_.dict;
                const std::string& text = kDictFields[i].large ? dict.LargeText(kDictFields[i].number, code)
                                                               : dict.SmallText(kDictFields[i].number, code);
                id = MD_.Intern(dictIndex_[i], text);
            }
            ids[3 + i] = id;
        }
        uint32_t& ndsId = ndsIds_[buf.NDS];
        if (ndsId == kNotInterned)
            ndsId = MD_.Intern(NDS_, buf.NDS == 0 ? std::string() : std::to_string(buf.NDS) + "%");
        ids[3 + kDictFieldCount] = ndsId;
        out.SetTextIds(textFields_.data(), ids.data(), ids.size());
        // a whole number of days, the usual case, needs no rounding; a term that does not fit the 16-bit
        // field even rounded (or is no number) gives 0 there, and the first such movement is reported
        const float term = buf.DGD;
        if (term == std::trunc(term) && term >= -32768 && term <= 32767) {
            out.SetInt16(DGD_, static_cast<int16_t>(term));
        } else if (const long double rounded = RoundHalfEven(term); rounded >= -32768 && rounded <= 32767) {
            out.SetInt16(DGD_, static_cast<int16_t>(rounded));
        } else {
            out.SetInt16(DGD_, 0);
            if (badTerms_++ == 0) firstBadTerm_ = BadTermText(store_.dict, buf);
        }
        out.SetUInt16(IDF_, buf.IDF);
        out.SetUInt16(IDK_, buf.IDK);
        out.SetUInt16(IDH_, buf.IDH);
        out.SetUInt16(IDT_, buf.IDT);
        out.SetUInt16(IDP_, buf.IDP);

        // VAT first, then thousands; each box is read as the record is written.
        if (host_.checked(Check::NoNDS)) {
            const long double divisor = 1.0L + buf.NDS / 100.0L;
            buf.SS1 = static_cast<float>(buf.SS1 / divisor);
            buf.SS2 = static_cast<float>(buf.SS2 / divisor);
            buf.SR1 = static_cast<float>(buf.SR1 / divisor);
        }
        if (host_.checked(Check::FormatDisplay)) {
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

    // Movements whose contract term did not fit the field, and the first of them as the message names it.
    size_t badTerms() const { return badTerms_; }
    const std::string& firstBadTerm() const { return firstBadTerm_; }

private:
    static constexpr size_t kTextFieldCount = 3 + kDictFieldCount + 1;  // D2, D5, NN, the dictionaries, NDS
    static constexpr size_t kNumberFieldCount = 16;
    IHost& host_;
    const Store& store_;
    TMemData& MD_;
    std::array<int, kDictFieldCount> dictIndex_{};
    std::array<std::vector<uint32_t>, kDictFieldCount> dictIds_;  // dictionary code -> MD text id
    std::array<uint32_t, 256> ndsIds_{};
    std::array<uint32_t, 4> quarterIds_{};
    std::array<uint32_t, 3> decadeIds_{};
    std::array<int, kTextFieldCount> textFields_{};
    std::array<int, kNumberFieldCount> numberFields_{};
    int DT_, DD_, D2_, D5_, NN_, NDS_, KS1_, KS2_, OKS_, EV_, EO_, DGD_, SS1_, SS2_, OSS_, SR1_, SR2_, SR3_,
        SD1_, SD2_, OSD_, IDF_, IDK_, IDH_, IDT_, IDP_;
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
int64_t progressEstimate(const IHost& host, const std::vector<TMovement*>& work) {
    const auto N = static_cast<int64_t>(work.size());
    const std::optional<TDateTime> start = host.period(Period::Start), end = host.period(Period::End);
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

}  // namespace

const std::array<DataSetField, kDataSetFieldCount>& DataSetFields() { return kFields; }

void DefineDataSetFields(TMemData& MD) {
    for (const DataSetField& f : kFields)
        if (MD.FieldIndex(f.name) < 0) MD.AddField(f.name, f.type, f.size);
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
    const std::vector<TMovement*>& work = calc.work;
    if (work.empty()) {
        host.setCursor(Cursor::Default);
        return;
    }
    host.pump();

    const int64_t estimate = progressEstimate(host, work);

    const std::string stage = W("Выгрузка результатов в OLAP...");
    const TDateTime started = Now();
    host.log(stage + TimeToStr(started));

    long double revenueTotal = 0, costTotal = 0;
    // the revenue of "Прочее" by VAT rate, for the totals line without VAT
    std::array<long double, 256> revenueByRate{};

    if (MD.FieldCount() == 0) DefineDataSetFields(MD);
    RowWriter writer(host, store, MD);
    ControlsGuard controls(MD);
    MD.Open();
    if (MD.RecordCount() > 0) MD.DeleteAll();
    writer.internFixedTexts();
    std::optional<TMemData::RecordWriter> records(std::in_place, MD);
    // the columns are sized once for the expected records; a larger period grows them by doubling
    records->Reserve(static_cast<size_t>(std::min<int64_t>(estimate, static_cast<int64_t>(work.size()))));

    const std::string progressPrefix = stage + " ";
    const int prochee = calc.codes.prochee;
    TMovement buf{};
    bool building = false;
    int64_t n = 0;
    const size_t count = work.size();
    // The list runs in goods order, not in table order, so nearly every movement is a cache miss. The read
    // parts of a batch of movements are copied into a buffer first, by a loop light enough for the misses
    // to overlap, and the records are built from that buffer.
    std::array<TMovement, kBatch> batch;
    for (size_t first = 0; first < count; first += kBatch) {
        const size_t size = std::min(kBatch, count - first);
        for (size_t j = 0; j < size; ++j) copyReadParts(batch[j], *work[first + j]);
        for (size_t j = 0; j < size; ++j) writer.prefetch(batch[j]);
        for (size_t j = 0; j < size; ++j) {
            const TMovement& m = batch[j];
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
            if (n % 2000 == 0) {
                auto p = static_cast<int64_t>(
                    std::trunc(static_cast<double>(n) / static_cast<double>(estimate) * 100));
                if (p > 99) p = 99;
                host.ps(progressPrefix + std::to_string(p) + "%");
            }
            ++n;
        }
    }
    if (building) writer.write(buf, *records);
    records.reset();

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
    if (writer.badTerms() > 0) host.message(ContractTermNotice(writer.badTerms(), writer.firstBadTerm()),
                                            {}, MsgIcon::Warning);
}

void OLAPRefresh(IHost& host, const std::string& folder, Store& store, CalcState& calc, TMemData& MD,
                 IOlapView* view) {
    if (host.starting()) return;
    host.setCursor(Cursor::HourGlass);
    DBCalculate(host, folder, store, calc);
    FillDataSet(host, store, calc, MD, view);
}

}  // namespace kv::olap
