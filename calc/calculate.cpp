// DBCalculate and its first stage, the preparation: the fourteen codes, the working list, the seeded
// batches and the rounded quantities.
#include "calc/calculate.h"

#include "calc/calc_internal.h"
#include "store/dict.h"
#include "store/storefiles.h"
#include "store/text1251.h"

namespace kv {
namespace calc {

DocTypeTable MakeDocTypeTable(const CalcCodes& c) {
    DocTypeTable table{};
    auto mark = [&table](int code, uint8_t flags) {
        if (code >= 0 && code < 256) table[code] |= flags;
    };
    for (int code : {c.realizacia, c.otchetKKM, c.vozvratPokup, c.postuplenie, c.spisanie, c.oprihodovanie,
                     c.avansOtchet, c.vozvratPostav, c.vvodOstatkov})
        mark(code, kPrepared | kFifo);
    mark(c.dopRashody, kPrepared | kExpense);
    return table;
}

namespace {

// SmallDictCode, with -1 for a name that a full dictionary cannot take.
int ResolveCode(Dictionaries& dict, int number, const char* utf8Name) {
    try {
        return dict.SmallDictCode(number, W(utf8Name));
    } catch (const DictionaryFull&) {
        return -1;
    }
}

CalcCodes ResolveCodes(Dictionaries& dict) {
    CalcCodes c;
    c.realizacia = ResolveCode(dict, 9, "Реализация");
    c.otchetKKM = ResolveCode(dict, 9, "Отчет ККМ");
    c.vozvratPokup = ResolveCode(dict, 9, "Возврат от покупателя");
    c.postuplenie = ResolveCode(dict, 9, "Поступление ТМЦ");
    c.spisanie = ResolveCode(dict, 9, "Списание ТМЦ");
    c.oprihodovanie = ResolveCode(dict, 9, "Оприходование ТМЦ");
    c.avansOtchet = ResolveCode(dict, 9, "Строка аванс. отчета (закупка ТМЦ)");
    c.vozvratPostav = ResolveCode(dict, 9, "Возврат поставщику");
    c.dopRashody = ResolveCode(dict, 9, "Поступление (доп. расходы по ТМЦ)");
    c.vvodOstatkov = ResolveCode(dict, 9, "Ввод остатков ТМЦ");
    c.tovaryVPuti = ResolveCode(dict, 35, "ТОВАРЫ В ПУТИ");
    c.robot = ResolveCode(dict, 74, "Robot");
    c.vnutri = ResolveCode(dict, 74, "ВНУТРИ");
    c.prochee = ResolveCode(dict, 85, "Прочее");
    return c;
}

}  // namespace
}  // namespace calc

namespace calc {
namespace {

// What the preparation does to each movement, from the resolved codes and the check box.
struct Preparer {
    DocTypeTable types{};
    std::array<bool, 256> leftOutPlace{}, leftOutAuthor{};  // by storage place and by author
    int prochee = -1;
    bool noNds = false;

    // Every run starts the calculated fields from zero, as an import leaves them, so that a second run
    // neither adds the expense shares again nor divides an unseeded value by the VAT again.
    static void clear(TMovement& m) {
        m.OKS = 0;
        m.OSS = 0;
        m.SR2 = 0;
        m.SR3 = 0;
    }
    bool expense(const TMovement& m) const { return types[m.R1] & kExpense; }
    bool leftOut(const TMovement& m) const { return leftOutPlace[m.H] || leftOutAuthor[m.MGR1]; }

    // A movement of the working list: seeded and rounded when it is of one of the ten types; returns its
    // goods key.
    GoodsKeyEntry prepare(TMovement& m, uint32_t index) const {
        if (types[m.R1] & kPrepared) {
            if (m.IDT2 == prochee) {
                // Seeded from the quantities as imported, before their rounding below.
                if (m.KS2 >= 0) {
                    if (m.KS1 > 0) {
                        m.OKS = m.KS1;
                        m.OSS = m.SS1;
                    }
                } else {
                    m.OKS = -m.KS2;
                    m.OSS = -m.SS2;
                }
                if (noNds) m.OSS = static_cast<float>(static_cast<long double>(m.OSS) / (1.0L + m.NDS / 100.0L));
            }
            m.KS1 = static_cast<float>(RoundQuantity(m.KS1));
            m.KS2 = static_cast<float>(RoundQuantity(m.KS2));
        }
        return GoodsSortKey(m, index, types, prochee);
    }
};

// Movements of the table per piece of the pass on several threads.
constexpr size_t kPreparationGrain = size_t{1} << 16;

}  // namespace
}  // namespace calc

void CalcPreparation(IHost& host, Store& store, CalcState& state) {
    using namespace calc;
    host.ps(W("Подготовка к расчету / ") + NowText());

    MovementTable& table = store.table;
    const size_t n = table.count();
    auto& work = state.work;
    work.clear();
    work.reserve(n);
    if (!state.scratch) state.scratch = std::make_shared<CalcScratch>();
    CalcScratch& scratch = *state.scratch;
    scratch.docKeys.clear();
    scratch.docKeys.reserve(n);
    scratch.goodsKeys.clear();
    scratch.goodsKeys.reserve(n);
    scratch.expenseLines.clear();
    scratch.expenseLines.reserve(n);

    state.codes = ResolveCodes(store.dict);
    const CalcCodes& codes = state.codes;
    Preparer prep;
    prep.types = MakeDocTypeTable(codes);
    if (codes.tovaryVPuti >= 0) prep.leftOutPlace[codes.tovaryVPuti] = true;
    if (codes.robot >= 0) prep.leftOutAuthor[codes.robot] = true;
    if (codes.vnutri >= 0) prep.leftOutAuthor[codes.vnutri] = true;
    prep.prochee = codes.prochee;
    // no message is handled within the pass, so the box reads the same for every movement
    prep.noNds = host.checked(Check::NoNDS);

    TMovement* const rows = table.data();
    const size_t pieces = PieceCount(n, kPreparationGrain);
    if (ThreadCount() > 1 && pieces > 1) {
        // Two passes on the threads: how many movements each piece keeps and how many expense lines it
        // holds, then each piece writes its entries where the pieces before it leave off.
        std::vector<size_t> kept(pieces + 1, 0), expenses(pieces + 1, 0);
        ParallelFor(pieces, [&](size_t p) {
            for (size_t i = PieceBegin(p, n, kPreparationGrain), end = PieceBegin(p + 1, n, kPreparationGrain);
                 i < end; ++i) {
                if (prep.expense(rows[i])) ++expenses[p + 1];
                if (!prep.leftOut(rows[i])) ++kept[p + 1];
            }
        });
        for (size_t p = 0; p < pieces; ++p) kept[p + 1] += kept[p], expenses[p + 1] += expenses[p];
        work.resize(kept[pieces]);
        scratch.docKeys.resize(kept[pieces]);
        scratch.goodsKeys.resize(kept[pieces]);
        scratch.expenseLines.resize(expenses[pieces]);
        ParallelFor(pieces, [&](size_t p) {
            size_t k = kept[p], e = expenses[p];
            for (size_t i = PieceBegin(p, n, kPreparationGrain), end = PieceBegin(p + 1, n, kPreparationGrain);
                 i < end; ++i) {
                TMovement& m = rows[i];
                Preparer::clear(m);
                if (prep.expense(m)) scratch.expenseLines[e++] = static_cast<uint32_t>(i);
                if (prep.leftOut(m)) continue;
                work[k] = &m;
                scratch.docKeys[k] = DocSortKey(m, static_cast<uint32_t>(i));
                scratch.goodsKeys[k] = prep.prepare(m, static_cast<uint32_t>(i));
                ++k;
            }
        });
    } else {
        for (size_t i = 0; i < n; ++i) {
            TMovement& m = rows[i];
            Preparer::clear(m);
            if (prep.expense(m)) scratch.expenseLines.push_back(static_cast<uint32_t>(i));
            if (prep.leftOut(m)) continue;
            work.push_back(&m);
            scratch.docKeys.push_back(DocSortKey(m, static_cast<uint32_t>(i)));
            scratch.goodsKeys.push_back(prep.prepare(m, static_cast<uint32_t>(i)));
        }
    }

    host.log(W("Всего движений: ") + std::to_string(n) + W(" Отфильтровано: ") + std::to_string(work.size()));
}

void DBCalculate(IHost& host, const std::string& folder, Store& store, CalcState& state) {
    if (host.starting()) return;
    // Emptied first, so that no reference into a table being reloaded survives a failed load.
    state.work.clear();
    state.load = LoadReport();
    if (!DBLoadStage(host, folder, store, &state.load)) return;
    CalcPreparation(host, store, state);
    CalcAdditionalExpenses(host, store, state);
    CalcFifo(host, store, state);
}

}  // namespace kv
