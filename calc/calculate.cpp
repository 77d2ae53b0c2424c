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

void CalcPreparation(IHost& host, Store& store, CalcState& state) {
    using namespace calc;
    host.ps(W("Подготовка к расчету / ") + NowText());

    MovementTable& table = store.table;
    const size_t n = table.count();
    std::vector<TMovement*>& work = state.work;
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
    const DocTypeTable types = MakeDocTypeTable(codes);
    // The movements left out of the list, by storage place and by author.
    std::array<bool, 256> leftOutPlace{}, leftOutAuthor{};
    if (codes.tovaryVPuti >= 0) leftOutPlace[codes.tovaryVPuti] = true;
    if (codes.robot >= 0) leftOutAuthor[codes.robot] = true;
    if (codes.vnutri >= 0) leftOutAuthor[codes.vnutri] = true;
    const int prochee = codes.prochee;

    TMovement* const rows = table.data();
    for (size_t i = 0; i < n; ++i) {
        TMovement& m = rows[i];
        // Every run starts the calculated fields from zero, as an import leaves them, so that a second
        // run neither adds the expense shares again nor divides an unseeded value by the VAT again.
        m.OKS = 0;
        m.OSS = 0;
        m.SR2 = 0;
        m.SR3 = 0;

        const uint8_t type = types[m.R1];
        if (type & kExpense) scratch.expenseLines.push_back(static_cast<uint32_t>(i));
        if (leftOutPlace[m.H] || leftOutAuthor[m.MGR1]) continue;
        work.push_back(&m);
        scratch.docKeys.push_back(DocSortKey(m, static_cast<uint32_t>(i)));
        if (!(type & kPrepared)) {
            scratch.goodsKeys.push_back(GoodsSortKey(m, static_cast<uint32_t>(i), types, prochee));
            continue;
        }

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
            if (host.checked(Check::NoNDS))
                m.OSS = static_cast<float>(static_cast<long double>(m.OSS) / (1.0L + m.NDS / 100.0L));
        }
        m.KS1 = static_cast<float>(RoundQuantity(m.KS1));
        m.KS2 = static_cast<float>(RoundQuantity(m.KS2));
        scratch.goodsKeys.push_back(GoodsSortKey(m, static_cast<uint32_t>(i), types, prochee));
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
