// The data set MD as tab-separated text.
#include "olap/dataset_tsv.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "olap/fill.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// Without a precision to_chars ignores the locale and picks the shortest exact form, so 100000 is
// written 1e+05. A double needs at most 24 characters, which 32 hold; on an error an empty range
// is appended.
void putNumber(std::string& line, double value) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    line.append(buf, ec == std::errc() ? end : buf);
}

void putDate(std::string& line, double value) { line += DateToStr(value); }

void putDateTime(std::string& line, double value) {
    const ClockTime t = DecodeTime(value);
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", t.hour, t.minute, t.second);
    line += DateToStr(value);
    line += buf;
}

void putText(std::string& line, const std::string& cp1251) {
    // Only the part added here is cleaned, because line may already hold the tabs between earlier
    // columns.
    const size_t from = line.size();
    line += U(cp1251);
    // Testing single bytes is enough: in UTF-8 the bytes of a longer character are never below
    // 0x80.
    for (size_t i = from; i < line.size(); ++i)
        if (line[i] == '\t' || line[i] == '\n' || line[i] == '\r') line[i] = ' ';
}

}  // namespace

void WriteDataSetTsv(std::ostream& out, const TMemData& MD) {
    const auto& fields = DataSetFields();
    std::array<int, kDataSetFieldCount> index{};
    for (size_t f = 0; f < fields.size(); ++f) {
        // Found once for all records and before anything is written, so a missing field throws
        // with out still untouched.
        index[f] = MD.FieldIndex(fields[f].name);
        if (index[f] < 0) throw std::invalid_argument(std::string("data set has no field ") + fields[f].name);
    }

    // "Период" only beside a comparison period: a run without one writes what it always did
    const int period = HasComparisonRecords(MD) ? MD.FieldIndex(kPeriodField) : -1;
    // Indexed by text id, like texts below; stays empty when there is no comparison period.
    std::vector<std::string> periodTexts;
    if (period >= 0)
        for (uint32_t id = 0; id < MD.TextCount(period); ++id) {
            periodTexts.emplace_back();
            putText(periodTexts.back(), MD.TextOf(period, id));
        }

    std::string line;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (f) line += '\t';
        line += fields[f].name;
    }
    if (period >= 0) line += std::string("\t") + kPeriodField;
    line += '\n';
    out << line;

    // UTF-8 texts are converted once per distinct text of a field
    std::array<std::vector<std::string>, kDataSetFieldCount> texts;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (MD.Field(index[f]).type != FieldType::String) continue;
        const uint32_t count = MD.TextCount(index[f]);
        // The slot is the text id, so a record only copies the finished text; fields of other
        // types keep an empty vector.
        texts[f].resize(count);
        for (uint32_t id = 0; id < count; ++id) {
            std::string utf8;
            putText(utf8, MD.TextOf(index[f], id));
            texts[f][id] = std::move(utf8);
        }
    }

    const size_t records = MD.RecordCount();
    for (size_t r = 0; r < records; ++r) {
        line.clear();
        for (size_t f = 0; f < fields.size(); ++f) {
            if (f) line += '\t';
            const int i = index[f];
            // The type is taken from MD, not from DataSetFields. The 16-bit integers and the
            // floats share the default case, where a whole number comes out without a point.
            switch (MD.Field(i).type) {
            case FieldType::DateTime: putDateTime(line, MD.Number(i, r)); break;
            case FieldType::Date: putDate(line, MD.Number(i, r)); break;
            case FieldType::String: {
                const uint32_t id = MD.TextId(i, r);
                // An id past the texts converted above is converted on the spot instead of being
                // read out of range.
                if (id < texts[f].size()) line += texts[f][id];
                else putText(line, MD.TextOf(i, id));
                break;
            }
            default: putNumber(line, MD.Number(i, r)); break;
            }
        }
        if (period >= 0) {
            line += '\t';
            line += periodTexts[MD.TextId(period, r)];
        }
        line += '\n';
        out << line;
    }
}

}  // namespace kv::olap
