// The ABC classes of the items of a field: each item's total of a measure over the current period's
// records, the items ranked by it, and every record given the class of its item.
#include <algorithm>
#include <numeric>

#include "olap/pivot_internal.h"
#include "store/text1251.h"

namespace kv::olap::detail {

std::unique_ptr<Domain> BuildAbcDomain(const TMemData& md, int itemField, const AbcClasses& abc, const AbcLimits& limits,
                                       const PeriodMark& marks) {
    auto domain = std::make_unique<Domain>();
    domain->dataField = itemField;
    domain->type = FieldType::Int16;  // three numbered classes, in the order A, B, C
    domain->values = {0, 1, 2};
    domain->labels = {"A", "B", "C"};
    domain->cardinality = 3;
    const size_t count = md.RecordCount();
    domain->own16.assign(count, 2);
    domain->ids16 = domain->own16.data();
    const double* measure = abc.measure >= 0 && abc.measure < md.FieldCount() ? md.Doubles(abc.measure) : nullptr;
    const double* minus = abc.minus >= 0 && abc.minus < md.FieldCount() ? md.Doubles(abc.minus) : nullptr;
    if (!measure || itemField < 0 || itemField >= md.FieldCount() || count == 0) return domain;

    // The items' totals, added in record order so that every run gives the same classes.
    const std::unique_ptr<Domain> items = BuildDomain(md, itemField, DateGroup::None);
    std::vector<double> total(items->cardinality, 0.0);
    WithIds(*items, [&](auto ids) {
        for (size_t r = 0; r < count; ++r) {
            if (marks.isComparison(r)) continue;
            total[ids[r]] += minus ? measure[r] - minus[r] : measure[r];
        }
    });
    // Largest first; equal totals in the Russian order of the items' texts. Only what an item adds counts
    // towards the classes' shares: an item of no or negative total is a "C".
    std::vector<uint32_t> order;
    for (uint32_t id = 0; id < items->cardinality; ++id)
        if (total[id] > 0) order.push_back(id);
    std::vector<std::string> texts(items->cardinality);
    for (uint32_t id : order) texts[id] = DomainText(md, *items, id);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
        if (total[x] != total[y]) return total[x] > total[y];
        const int c = CompareRussian(texts[x], texts[y]);
        return c != 0 ? c < 0 : x < y;
    });
    long double base = 0;
    for (uint32_t id : order) base += total[id];
    std::vector<uint16_t> classOf(items->cardinality, 2);
    long double before = 0;  // the total of the items ranked above
    for (uint32_t id : order) {
        classOf[id] = before * 100 < static_cast<long double>(limits.a) * base   ? 0
                      : before * 100 < static_cast<long double>(limits.b) * base ? 1
                                                                                : 2;
        before += total[id];
    }
    WithIds(*items, [&](auto ids) {
        for (size_t r = 0; r < count; ++r) domain->own16[r] = classOf[ids[r]];
    });
    return domain;
}

}  // namespace kv::olap::detail
