/*
 * Writes two tab-separated package files, A.txt and B.txt, of invented trading documents dated
 * from 2022 to 2025, splitting the requested rows about 70 to 30. Generate builds one catalogue of
 * goods and parties and passes it to a PackageWriter for each file. The writer puts out the header
 * and the opening balances, then rolls document kinds by weight until its row count is used up. A
 * document fills a Line and hands it to emit, which sends 87 columns through the buffered Output.
 * One seeded Rng serves the catalogue and both files in turn, so an added or removed draw shifts
 * the choices after it.
 */
#include "tools/generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os.h"
#include "store/regional.h"
#include "store/syserror.h"
#include "store/text1251.h"

namespace kv::gen {
namespace {

// splitmix64: the same sequence everywhere, unlike the standard distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // Only this addition changes state_; the shifts and multiplications below scramble a copy.
        // Unsigned overflow wraps by definition, so the sequence depends on the seed alone.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
    // Both ends are included, hence the + 1: range(1, 12) draws below(12), which is 0 to 11, and
    // returns 1 to 12. hi must not be less than lo.
    int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
    // result is at least 0 and strictly less than 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // The comparison is strict, so p = 0 never succeeds and p = 1 always does. A draw is spent
    // either way.
    bool chance(double p) { return unit() < p; }
    // Skewed towards the front: a few popular items, a long tail.
    uint32_t popular(uint32_t n) {
        // Cubing pulls the value towards zero: u = 0.5 becomes 0.125, so half of the draws land in
        // the first eighth of the list. The order of a table passed through here therefore decides
        // how often its entries appear.
        const double u = unit();
        return std::min(n - 1, static_cast<uint32_t>(u * u * u * n));
    }

private:
    uint64_t state_;
};

std::string w(const char* utf8) { return W(utf8); }

// The Windows-1251 text of a literal, converted once.
const std::string& T(const char* utf8) {
    // Keyed by the address of the literal, not by its text, so pass only strings that live as long
    // as the program, never a temporary buffer whose address may be reused. The returned reference
    // stays valid when the map grows, because unordered_map does not move its elements on a
    // rehash.
    static std::unordered_map<const char*, std::string> cache;
    auto it = cache.find(utf8);
    if (it == cache.end()) it = cache.emplace(utf8, W(utf8)).first;
    return it->second;
}

// ---------------------------------------------------------------------------------------------------
// The company's catalogue

struct ProductBase {
    const char* name;
    const char* group;     // goods group 1
    const char* measure;   // "л", "кг", "г", "шт"
    double kgPerMeasure;   // weight of one measure unit
    double price;          // purchase price of one measure unit, rubles
    int vat;
};

// The length of this table is a factor in the count of goods combinations in makeCatalogue.
// Adding, removing or moving a row changes which goods come out for a given seed.
constexpr ProductBase kProducts[] = {
    {"Масло подсолнечное", "Продукты питания", "л", 0.92, 140, 10},
    {"Сахар-песок", "Продукты питания", "кг", 1.0, 80, 10},
    {"Мука пшеничная", "Продукты питания", "кг", 1.0, 60, 10},
    {"Рис круглозерный", "Продукты питания", "кг", 1.0, 110, 10},
    {"Гречка ядрица", "Продукты питания", "кг", 1.0, 95, 10},
    {"Макароны спагетти", "Продукты питания", "кг", 1.0, 120, 10},
    {"Чай черный листовой", "Продукты питания", "кг", 1.0, 900, 20},
    {"Кофе молотый", "Продукты питания", "кг", 1.0, 1600, 20},
    {"Консервы рыбные", "Продукты питания", "шт", 0.25, 120, 10},
    {"Тушенка говяжья", "Продукты питания", "шт", 0.35, 210, 10},
    {"Молоко сгущенное", "Продукты питания", "шт", 0.38, 95, 10},
    {"Печенье овсяное", "Кондитерские изделия", "кг", 1.0, 260, 10},
    {"Конфеты шоколадные", "Кондитерские изделия", "кг", 1.0, 650, 20},
    {"Соль поваренная", "Продукты питания", "кг", 1.0, 25, 10},
    {"Майонез провансаль", "Продукты питания", "кг", 1.0, 230, 20},
    {"Кетчуп томатный", "Продукты питания", "кг", 1.0, 190, 20},
    {"Вода минеральная", "Напитки", "л", 1.0, 35, 20},
    {"Сок яблочный", "Напитки", "л", 1.05, 90, 20},
    {"Лимонад", "Напитки", "л", 1.02, 60, 20},
    {"Квас хлебный", "Напитки", "л", 1.02, 55, 20},
    {"Морс клюквенный", "Напитки", "л", 1.04, 85, 20},
    {"Порошок стиральный", "Бытовая химия", "кг", 1.0, 250, 20},
    {"Средство для посуды", "Бытовая химия", "л", 1.05, 180, 20},
    {"Мыло хозяйственное", "Бытовая химия", "шт", 0.2, 35, 20},
    {"Шампунь", "Бытовая химия", "л", 1.02, 420, 20},
    {"Зубная паста", "Бытовая химия", "шт", 0.12, 110, 20},
    {"Отбеливатель", "Бытовая химия", "л", 1.1, 95, 20},
    {"Средство для стекол", "Бытовая химия", "л", 1.0, 150, 20},
    {"Пакеты для мусора", "Хозяйственные товары", "шт", 0.3, 90, 20},
    {"Губки кухонные", "Хозяйственные товары", "шт", 0.05, 60, 20},
    {"Салфетки бумажные", "Хозяйственные товары", "шт", 0.15, 45, 20},
    {"Бумага туалетная", "Хозяйственные товары", "шт", 0.1, 30, 20},
    {"Фольга алюминиевая", "Хозяйственные товары", "шт", 0.25, 160, 20},
    {"Пленка пищевая", "Хозяйственные товары", "шт", 0.2, 120, 20},
    {"Бумага офисная А4", "Канцелярские товары", "шт", 2.5, 380, 20},
    {"Ручка шариковая", "Канцелярские товары", "шт", 0.01, 15, 20},
    {"Тетрадь 48 листов", "Канцелярские товары", "шт", 0.12, 40, 20},
    {"Скотч упаковочный", "Канцелярские товары", "шт", 0.15, 70, 20},
};

constexpr const char* kBrands[] = {
    "Русское поле", "Северная звезда", "Добрый день", "Домашний",     "Лазурь",      "Кристалл",
    "Волжский",     "Уральский",       "Сибирский",   "Кубань",       "Алтайский",   "Бережок",
    "Медовый",      "Солнечный",       "Зеленый сад", "Белый медведь", "Золотой колос", "Свежесть",
    "Чистюля",      "Дельта",          "Альфа",       "Полюс",        "Горизонт",    "Мечта",
    "Родник",       "Ладога",          "Ока",         "Дон",          "Кама",        "Вятка",
    "Тайга",        "Байкал",          "Нева",        "Печора",       "Онега",       "Сура",
    "Ветлуга",      "Мста",            "Истра",       "Ладья",
};

// The text goes into the goods name with a decimal comma, while the size multiplies weight and
// price. The two must state the same amount.
struct Pack {
    const char* text;
    double size;
};
constexpr Pack kPacks[] = {{"0,25", 0.25}, {"0,5", 0.5}, {"0,9", 0.9}, {"1", 1},
                           {"1,5", 1.5},   {"2", 2},     {"3", 3},     {"5", 5}};
// Must have as many entries as kPacks: makeCatalogue derives the pack index from the size of
// kPacks and uses it on either table.
constexpr Pack kPiecePacks[] = {{"1", 1}, {"2", 2}, {"4", 4}, {"6", 6}, {"10", 10}, {"12", 12}, {"20", 20}, {"24", 24}};

constexpr const char* kAdjectives[] = {
    "Северный", "Южный",    "Восточный", "Западный", "Торговый", "Первый",   "Новый",   "Большой",
    "Городской", "Волжский", "Уральский", "Невский",  "Верный",   "Надежный", "Главный", "Добрый",
    "Светлый",  "Речной",   "Лесной",    "Степной",  "Звездный", "Быстрый",  "Честный", "Старый",
    "Дальний",
};
constexpr const char* kNouns[] = {
    "Альянс", "Терминал", "Дом",    "Двор",    "Пассаж", "Рынок",  "Маркет", "Партнер", "Остров",
    "Берег",  "Путь",     "Ветер",  "Сад",     "Мост",   "Квартал", "Причал", "Стан",    "Край",
    "Холм",   "Бор",      "Луч",    "Век",     "Город",  "Мир",    "Порт",
};
constexpr const char* kSurnames[] = {
    "Иванов",  "Петров",   "Сидоров", "Смирнов",  "Кузнецов", "Попов",    "Васильев", "Соколов",
    "Михайлов", "Новиков", "Федоров", "Морозов",  "Волков",   "Алексеев", "Лебедев",  "Семенов",
    "Егоров",  "Павлов",   "Козлов",  "Степанов", "Николаев", "Орлов",    "Андреев",  "Макаров",
    "Никитин", "Захаров",  "Зайцев",  "Соловьев", "Борисов",  "Яковлев",  "Григорьев", "Романов",
    "Воробьев", "Сергеев", "Кузьмин", "Фролов",   "Александров", "Дмитриев", "Королев", "Гусев",
};
constexpr const char* kInitials[] = {"А.В.", "И.П.", "С.Н.", "Д.А.", "М.Ю.", "Н.К.", "О.Л.", "П.Р.", "Р.С.", "Т.Е.",
                                     "В.Г.", "Г.Д.", "Е.М.", "К.О.", "Л.Ф.", "Ю.Б.", "Б.И.", "Ф.Т.", "Э.В.", "Я.А."};
// Picked through popular, so the first entries are the most frequent. The spelling of the first
// one matters too: emit compares the region of the party with it to fill column 20.
constexpr const char* kRegions[] = {"Москва",           "Московская обл.", "Санкт-Петербург", "Тверская обл.",
                                    "Ярославская обл.", "Владимирская обл.", "Калужская обл.", "Тульская обл.",
                                    "Рязанская обл.",   "Нижегородская обл.", "Казань",        "Самара",
                                    "Воронеж",          "Смоленск",         "Кострома"};
constexpr const char* kDistricts[] = {"Центральный", "Северный", "Южный", "Западный", "Восточный", "Заречный",
                                      "Промышленный", "Ленинский", "Кировский", "Октябрьский"};
// The third entry is compared by text in emit, where it selects the project name and the project
// code. Renaming it here alone would send those sales to the main project.
constexpr const char* kChannels[] = {"Опт", "Мелкий опт", "Сети", "HoReCa", "Розница"};
constexpr const char* kCategories[] = {"Категория A", "Категория B", "Категория C"};
constexpr const char* kMonths[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                   "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
constexpr const char* kWeekdays[] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота",
                                     "Воскресенье"};

// The strings are already converted to Windows-1251, so emit copies them out as they are. Services
// use the same struct and are told apart by their type text.
struct Good {
    std::string name, code, group1, group2, brand, unit, property, type;
    double weight = 0, volume = 0;  // of one unit
    double price = 0;               // purchase price of one unit with VAT
    int vat = 20;
    bool fractional = false;        // sold by weight
};

// One counterparty, either a supplier or a buyer. groupCode is "01" for suppliers, "02" to "04"
// for buyers and "05" for the retail customer.
struct Party {
    std::string name, code, group1, group2, channel, category, district, contract, groupCode;
    int contractDays = 0;
    bool supplier = false, soleTrader = false;
};

struct Storage {
    std::string name, code, group1, group2, mol;
};

struct Firm {
    std::string name, code;
    std::vector<int> storages;  // indexes into the file's storages; the last is the transit place
};

// Filled once by makeCatalogue and then only read. Documents refer to goods and parties by their
// index or address in these vectors, so the vectors must not change while a package is being
// written.
struct Catalogue {
    std::vector<Good> goods;
    std::vector<Good> services;  // additional-expense services
    std::vector<Party> parties;  // suppliers first
    // The boundary inside parties: indexes below it are suppliers, the rest are buyers. pickParty
    // relies on this order.
    size_t suppliers = 0;
    // Kept out of parties so that pickParty cannot return it. Only till reports use it.
    Party retail;
    std::vector<std::string> managers, drivers, forwarders, pickers;
    std::string robot, inside;
};

// Builds the goods, the services, the parties and the staff lists from one run of draws. Names
// come from walking combinations of the word tables, which keeps them distinct without a lookup of
// names already used.
Catalogue makeCatalogue(size_t lines, Rng& rng) {
    Catalogue cat;
    // One item per 150 rows within the limits: 90000 rows give 600 items, and anything below 45000
    // rows still gives 300. The upper limit must stay within the number of combinations below, or
    // names would start to repeat.
    const size_t goodsCount = std::clamp<size_t>(lines / 150, 300, 12000);
    // 38 products, 40 brands and 8 packs give 12160 combinations, just above the limit of 12000
    // goods.
    const size_t combos = std::size(kProducts) * std::size(kBrands) * std::size(kPacks);
    // Walk the combinations with a stride coprime to their count: every goods name is distinct.
    size_t stride = combos / 3 + 7;
    // Euclid's algorithm. The assignment a %= b yields a itself, so the swap leaves the old b in a
    // and the remainder in b until the remainder is zero.
    auto gcd = [](size_t a, size_t b) {
        while (b) std::swap(a %= b, b);
        return a;
    };
    while (gcd(stride, combos) != 1) ++stride;
    size_t combo = rng.below(static_cast<uint32_t>(combos));
    cat.goods.reserve(goodsCount);
    // A stride coprime to the count visits all combinations before it returns to the first. With
    // 12160 combinations the search above starts at 4060, which shares the factor 20, and stops at
    // 4061.
    for (size_t i = 0; i < goodsCount; ++i, combo = (combo + stride) % combos) {
        // combo is a mixed-radix number with the product as its lowest digit, then the brand, then
        // the pack. For example, 1600 % 38 is product 4, 1600 / 38 = 42 gives brand 42 % 40 = 2,
        // and 42 / 40 is pack 1.
        const ProductBase& p = kProducts[combo % std::size(kProducts)];
        const char* brand = kBrands[combo / std::size(kProducts) % std::size(kBrands)];
        const bool pieces = std::strcmp(p.measure, "шт") == 0;
        const Pack& pack = (pieces ? kPiecePacks : kPacks)[combo / std::size(kProducts) / std::size(kBrands)];
        Good g;
        // pack.text is appended without conversion because it holds only digits and a comma, which
        // are the same bytes in UTF-8 and Windows-1251.
        g.name = w(p.name) + " \"" + w(brand) + "\" " + pack.text + " " + w(p.measure);
        char code[16];
        // Codes step by 3 from 00010000, so they are unique but not consecutive. The highest
        // possible one is 10000 + 11999 * 3 = 45997, which fits the eight digits.
        std::snprintf(code, sizeof code, "%08zu", 10000 + i * 3);
        g.code = code;
        g.group1 = w(p.group);
        g.group2 = w(p.name);
        g.brand = w(brand);
        // Only the 5 kg pack qualifies, and half of those items are sold loose. The chance is
        // drawn only when both earlier tests pass, so the number of draws differs from item to
        // item.
        const bool byWeight = std::strcmp(p.measure, "кг") == 0 && pack.size >= 5 && rng.chance(0.5);
        g.fractional = byWeight;
        g.unit = w(byWeight ? "кг" : "шт");
        g.property = w(byWeight ? "Весовой" : rng.chance(0.15) ? "Импорт" : "Штучный");
        g.type = w("Прочее");
        // For loose goods the unit is one kilogram, so price and weight must not be multiplied by
        // the pack size, although the name keeps it.
        const double size = byWeight ? 1.0 : pack.size;
        g.weight = std::round(p.kgPerMeasure * size * 1000) / 1000;
        // Divides the weight by a random density of 600 to 1199 kg per cubic metre. An item of
        // 1.38 kg at density 600 takes 0.0023 cubic metres.
        g.volume = std::round(g.weight / (600 + rng.below(600)) * 100000) / 100000;
        const double roll = rng.unit();
        // Runs after the volume has been derived, since that needs the real weight. About 5 items
        // in 100 lose both measures and another 10 lose only the volume.
        if (roll < 0.05) g.weight = g.volume = 0;  // measures not kept in the books
        else if (roll < 0.15) g.volume = 0;
        // The base price moves within 20 percent either way and is rounded to kopecks. A 1.5 litre
        // pack at 140 rubles a litre has a base of 210 and ends up between 168 and 252.
        g.price = std::round(p.price * size * (0.8 + 0.4 * rng.unit()) * 100) / 100;
        g.vat = p.vat;
        cat.goods.push_back(std::move(g));
    }
    const char* services[] = {"Доставка товара", "Погрузочно-разгрузочные работы", "Услуги экспедирования",
                              "Таможенное оформление"};
    for (size_t i = 0; i < std::size(services); ++i) {
        Good g;
        g.name = w(services[i]);
        char code[16];
        // Service codes start at 00000900, well below the first goods code, so the two ranges
        // cannot meet.
        std::snprintf(code, sizeof code, "%08zu", 900 + i);
        g.code = code;
        g.group1 = w("Услуги");
        g.group2 = w("Услуги сторонних организаций");
        g.brand = "";
        g.unit = w("усл");
        g.property = w("Услуга");
        g.type = w("Услуги");
        g.vat = 20;
        cat.services.push_back(std::move(g));
    }

    const size_t partyCount = std::clamp<size_t>(lines / 600, 60, 2500);
    // A twelfth of the parties are suppliers, but at least 8: the minimum of 60 parties would give
    // only 5, while 2500 parties give 208.
    cat.suppliers = std::max<size_t>(8, partyCount / 12);
    const char* forms[] = {"ООО", "АО", "ЗАО"};
    // The tables allow 25 * 25 * 3 = 1875 company names and 40 * 20 = 800 sole traders. Together
    // that is 2675, more than the limit of 2500 parties, so names do not run out.
    const size_t companyNames = std::size(kAdjectives) * std::size(kNouns) * std::size(forms);
    const size_t traderNames = std::size(kSurnames) * std::size(kInitials);
    size_t companyStride = 7 * std::size(kNouns) + 1, traderStride = 23;
    while (gcd(companyStride, companyNames) != 1) ++companyStride;
    while (gcd(traderStride, traderNames) != 1) ++traderStride;
    size_t company = rng.below(static_cast<uint32_t>(companyNames)), trader = rng.below(static_cast<uint32_t>(traderNames));
    size_t companies = 0, traders = 0;
    for (size_t i = 0; i < partyCount; ++i) {
        Party p;
        // The draw comes before the test of the remaining names, so it is spent for each party
        // even when no trader names are left.
        const bool sole = rng.chance(0.3) && traders < traderNames;
        if (sole || companies >= companyNames) {
            p.name = w("ИП ") + w(kSurnames[trader % std::size(kSurnames)]) + " " +
                     w(kInitials[trader / std::size(kSurnames)]);
            trader = (trader + traderStride) % traderNames;
            ++traders;
            p.soleTrader = true;
        } else {
            // The same mixed-radix split as for goods: the adjective is the lowest digit, then the
            // noun, and the legal form is what remains.
            const size_t a = company % std::size(kAdjectives), n = company / std::size(kAdjectives) % std::size(kNouns);
            const size_t f = company / std::size(kAdjectives) / std::size(kNouns);
            p.name = w(forms[f]) + " \"" + w(kAdjectives[a]) + " " + w(kNouns[n]) + "\"";
            company = (company + companyStride) % companyNames;
            ++companies;
        }
        char code[16];
        std::snprintf(code, sizeof code, "%06zu", 100 + i);
        p.code = code;
        // Putting the suppliers at the front is what makes cat.suppliers usable as a boundary
        // index.
        p.supplier = i < cat.suppliers;
        p.group1 = w(p.supplier ? "Поставщики" : "Покупатели");
        p.group2 = w(kRegions[rng.popular(std::size(kRegions))]);
        p.channel = w(p.supplier ? "Производители" : kChannels[rng.below(std::size(kChannels))]);
        p.category = w(kCategories[rng.popular(std::size(kCategories))]);
        p.district = w(kDistricts[rng.below(std::size(kDistricts))]);
        // Contract years run from 2019 to 2023, so some contracts are dated later than the first
        // documents of a package.
        const int year = 2019 + rng.range(0, 4);
        // Days stop at 28 so that the date exists in every month; EncodeDate is dereferenced
        // without a check.
        p.contract = w("Договор №") + std::to_string(100 + i) + "/" + std::to_string(year % 100) + w(" от ") +
                     DateToStr(*EncodeDate(year, rng.range(1, 12), rng.range(1, 28)));
        const int terms[] = {0, 7, 14, 30, 45, 60};
        p.contractDays = terms[rng.below(std::size(terms))];
        std::snprintf(code, sizeof code, "%02u", p.supplier ? 1u : 2u + rng.below(3));
        p.groupCode = code;
        cat.parties.push_back(std::move(p));
    }
    cat.retail.name = w("Розничный покупатель");
    // Party codes start at 000100, so this one cannot clash with them.
    cat.retail.code = "000001";
    cat.retail.group1 = w("Покупатели");
    cat.retail.group2 = w("Москва");
    cat.retail.channel = w("Розница");
    cat.retail.category = w("Категория C");
    cat.retail.district = w("Центральный");
    cat.retail.contract = w("Основной договор");
    cat.retail.groupCode = "05";

    // The staff lists use fixed steps through the surnames and take no draws, so they are the same
    // for any seed. The step 7 shares no factor with the 40 surnames, so the 16 managers all have
    // different ones.
    for (size_t i = 0; i < 16; ++i)
        cat.managers.push_back(w(kSurnames[(i * 7) % std::size(kSurnames)]) + " " + w(kInitials[i % std::size(kInitials)]));
    for (size_t i = 0; i < 8; ++i)
        cat.drivers.push_back(w(kSurnames[(i * 5 + 3) % std::size(kSurnames)]) + " " + w(kInitials[(i + 4) % std::size(kInitials)]));
    for (size_t i = 0; i < 6; ++i)
        cat.forwarders.push_back(w(kSurnames[(i * 3 + 11) % std::size(kSurnames)]) + " " + w(kInitials[(i + 9) % std::size(kInitials)]));
    for (size_t i = 0; i < 8; ++i)
        cat.pickers.push_back(w(kSurnames[(i * 11 + 2) % std::size(kSurnames)]) + " " + w(kInitials[(i + 13) % std::size(kInitials)]));
    cat.robot = "Robot";
    cat.inside = w("ВНУТРИ");
    return cat;
}

// ---------------------------------------------------------------------------------------------------
// Writing

class Output {
public:
    explicit Output(const std::string& path) : path_(path), file_(os::File::Create(path)) {
        if (!file_) throw std::runtime_error("cannot create " + path);
        // The buffer grows past kFlush by at most the row that crosses it, because the size is
        // checked at the end of a row. The extra 4096 bytes let such a row fit without a
        // reallocation.
        buffer_.reserve(kFlush + 4096);
    }
    void add(std::string_view s) { buffer_.append(s); }
    void add(char c) { buffer_.push_back(c); }
    // One column: the text and its tab.
    void col(std::string_view s) {
        buffer_.append(s);
        buffer_.push_back('\t');
    }
    // Keeps later columns in place when a value is absent. A wrong count shifts the rest of the
    // row under the wrong headers.
    void cols(int n) { buffer_.append(static_cast<size_t>(n), '\t'); }  // n empty columns
    void colInt(int64_t v) {
        char tmp[24];
        int n = std::snprintf(tmp, sizeof tmp, "%lld", static_cast<long long>(v));
        buffer_.append(tmp, static_cast<size_t>(n));
        buffer_.push_back('\t');
    }
    // A number with up to `decimals` decimals and a comma, trailing zeros dropped, as 1С writes it.
    void colNum(double v, int decimals = 2) {
        // The scale is looked up by the number of decimals, so decimals must be between 0 and 3.
        static constexpr int64_t kScale[] = {1, 10, 100, 1000};
        // Works on a scaled integer so that rounding happens once. llround rounds halves away from
        // zero: 2.5 with no decimals becomes 3, and -2.5 becomes -3.
        const int64_t scaled = static_cast<int64_t>(std::llround(v * static_cast<double>(kScale[decimals])));
        uint64_t mag = static_cast<uint64_t>(scaled < 0 ? -scaled : scaled);
        char tmp[32];
        // Digits are produced from the last to the first, so the text is built backwards from the
        // end of tmp. For -12.5 with two decimals, scaled is -1250, which splits into 12 and 50;
        // the zero is dropped and the result is "-12,5".
        char* p = tmp + sizeof tmp;
        int frac = decimals;
        uint64_t fracPart = mag % static_cast<uint64_t>(kScale[decimals]);
        mag /= static_cast<uint64_t>(kScale[decimals]);
        while (frac > 0 && fracPart % 10 == 0) {
            fracPart /= 10;
            --frac;
        }
        // Runs by the count of remaining decimals, not until fracPart is zero, so that inner zeros
        // survive: 1.05 has fracPart 5 and two decimals and is written as "1,05".
        for (int i = 0; i < frac; ++i) {
            *--p = static_cast<char>('0' + fracPart % 10);
            fracPart /= 10;
        }
        if (frac > 0) *--p = ',';
        // Tests at the end so that a whole part of zero still gives one digit, as in "0,5" or a
        // plain "0".
        do {
            *--p = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag);
        if (scaled < 0) *--p = '-';
        buffer_.append(p, static_cast<size_t>(tmp + sizeof tmp - p));
        buffer_.push_back('\t');
    }
    void endLine() {
        buffer_.append("\r\n", 2);
        if (buffer_.size() >= kFlush) flush();
    }
    // Must be called after the last row: it writes what is still in the buffer, and no destructor
    // here does so. Closing is checked too, since a write error may only show then. Returns the
    // bytes written, header included.
    uint64_t finish() {
        flush();
        if (!file_.close()) throw std::runtime_error("cannot write " + path_);
        return written_;
    }

private:
    static constexpr size_t kFlush = size_t{4} << 20;
    void flush() {
        if (!buffer_.empty() && !file_.write(buffer_.data(), buffer_.size()))
            throw std::runtime_error("cannot write " + path_);
        // Counted only after a successful write. Here written_ is in bytes, while the field of the
        // same name in PackageWriter counts rows.
        written_ += buffer_.size();
        buffer_.clear();
    }
    std::string path_;
    os::File file_;
    std::string buffer_;
    uint64_t written_ = 0;
};

// The order of the columns is the contract with emit, which writes values by position and numbers
// them in its margin. A column added or moved here needs the same change there.
constexpr const char* kHeader[87] = {
    "ДатаДок",     "Год",          "Месяц",       "Квартал",     "ДеньНедели",  "Статус",      "НомерСтроки",
    "ВремяДок",    "ТипДокум",     "ВидОперации", "НомерДок",    "ВходДата",    "ВходНомер",   "ОснДата",
    "ОснТип",      "ОснНомер",     "Фирма",       "ГрПроекта1",  "ГрПроекта2",  "ГрПроекта3",  "Проект",
    "Район",       "ГрСтатьи1",    "ГрСтатьи2",   "ГрСтатьи3",   "ГрСтатьи4",   "Статья",      "ГрКонтрагента1",
    "ГрКонтрагента2", "ГрКонтрагента3", "ГрКонтрагента4", "Контрагент", "ГрХранения1", "ГрХранения2", "Хранение",
    "МОЛ",         "ГрТовара1",    "ГрТовара2",   "ГрТовара3",   "Товар",       "СвойствоТовара", "СтавкаНДС",
    "Единица",     "Вес",          "Объем",       "КолПриход",   "КолРасход",   "Цена",        "СумПриход",
    "СумРасход",   "СумНДС",       "ФормаОплаты", "Скидка",      "Выручка",     "Договор",     "СрокДоговора",
    "Доставка",    "Мест",         "ДолгПриход",  "ДолгРасход",  "Реквизит61",  "Реквизит62",  "Реквизит63",
    "Реквизит64",  "Реквизит65",   "Реквизит66",  "Реквизит67",  "Реквизит68",  "Реквизит69",  "Реквизит70",
    "Реквизит71",  "Реквизит72",   "Реквизит73",  "Автор",       "Водитель",    "Экспедитор",  "Наборщик",
    "КодФирмы",    "КодПроекта",   "КодГрКонтрагента", "КодКонтрагента", "КодГрТовара", "КодХранения", "КодТовара",
    "ТипТовара",   "КлючДок",      "КлючОснДок",
};

// The values serve as indexes into kDocTypes and docType_, so a new kind must take the same
// position in both lists.
enum class DocType {
    Opening, Receipt, Expense, Sale, Retail, CustomerReturn, SupplierReturn, WriteOff, Surplus, Transfer, Payment
};

struct DocTypeInfo {
    const char* type;
    const char* operation;
    const char* article;
    const char* direction;  // article group 2
};

constexpr DocTypeInfo kDocTypes[] = {
    {"Ввод остатков ТМЦ", "Ввод начальных остатков", "Ввод остатков", "Прочие"},
    {"Поступление ТМЦ", "Покупка, комиссия", "Оплата поставщикам", "Выплаты"},
    {"Поступление (доп. расходы по ТМЦ)", "Доп. расходы", "Доп.расходы", "Выплаты"},
    {"Реализация", "Продажа, комиссия", "Выручка от реализации", "Поступления"},
    {"Отчет ККМ", "Розничная продажа", "Выручка от реализации", "Поступления"},
    {"Возврат от покупателя", "Возврат", "Возвраты", "Выплаты"},
    {"Возврат поставщику", "Возврат поставщику", "Возвраты", "Поступления"},
    {"Списание ТМЦ", "Списание", "Списания", "Прочие"},
    {"Оприходование ТМЦ", "Оприходование излишков", "Оприходования", "Прочие"},
    {"Перемещение ТМЦ", "Перемещение", "Перемещения", "Прочие"},
    {"Приходный кассовый ордер", "Оплата от покупателя", "Оплата от покупателей", "Поступления"},
};

struct FirmSetup {
    const char* name;
    const char* code;
};

// The texts are UTF-8 and are converted when PackageWriter copies them into its own Storage
// entries.
struct StorageSetup {
    const char* name;
    const char* code;
    const char* group1;
    const char* group2;
    int firm;  // index of the firm in the file
};

// What a later return or additional expense needs to know about the document it refers to. It
// keeps copies, because the key, the number and the Line of the original vanish when document
// returns.
struct PastDoc {
    std::string key, number;
    TDateTime date;
    int storage, firm;
    size_t party;
    // goods and qty run in parallel: entry i of both describes the same row. The same item may
    // appear more than once.
    std::vector<uint32_t> goods;
    std::vector<double> qty;
    // Totalled only for receipts, where additional expenses are computed as a share of it. For
    // sales it stays 0.
    double sum = 0;
};

// One package file: its firms, storage places and documents in date order.
class PackageWriter {
public:
    // Keeps references to the catalogue, the generator and the output, which must outlive the
    // writer. The firms are added first because each storage is then attached to its firm by
    // index.
    PackageWriter(const Catalogue& cat, Rng& rng, Output& out, char letter, size_t lines,
                  std::vector<FirmSetup> firms, std::vector<StorageSetup> storages, size_t partyFrom, size_t partyTo)
        : cat_(cat), rng_(rng), out_(out), total_(lines), partyFrom_(partyFrom), partyTo_(partyTo) {
        for (const auto& f : firms) firms_.push_back({w(f.name), f.code, {}});
        for (size_t i = 0; i < storages.size(); ++i) {
            const auto& s = storages[i];
            storages_.push_back({w(s.name), s.code, w(s.group1), w(s.group2),
                                 cat.managers[(i * 5 + 1) % cat.managers.size()]});
            firms_[static_cast<size_t>(s.firm)].storages.push_back(static_cast<int>(i));
        }
        // The transit place goes after the real ones and is not entered in the list of any firm,
        // so the random choice of a storage never hits it. Only receipts and transfers select it
        // explicitly.
        transit_ = static_cast<int>(storages_.size());
        storages_.push_back({w("ТОВАРЫ В ПУТИ"), "09", w("Транзит"), w("Транзит"), ""});
        // One balance per goods item for the whole package, not per storage place. That is why
        // transfers leave it alone.
        stock_.assign(cat.goods.size(), 0.0);
        docPrefix_ = letter == 'A' ? w("КТ-") : w("СС-");
        docType_.resize(std::size(kDocTypes));
        for (size_t i = 0; i < std::size(kDocTypes); ++i) docType_[i] = w(kDocTypes[i].type);
    }

    size_t write();

private:
    TDateTime dateNow() const {
        const TDateTime start = *EncodeDate(2022, 1, 1), end = *EncodeDate(2025, 12, 31);
        // Dates follow the share of rows already written. Halfway through, floor(1460 * 0.5) = 730
        // days after 1 January 2022 gives 1 January 2024. written_ only grows, so dates never step
        // back. total_ must not be zero, which holds because callers have checked room() first.
        return start + std::floor((end - start) * static_cast<double>(written_) / static_cast<double>(total_));
    }
    // Unsigned, so it would wrap to a huge number if more rows than total_ were written. The loops
    // that emit rows therefore limit themselves by it.
    size_t room() const { return total_ - written_; }
    void document(DocType type);
    void opening();
    // Advances the document counter. Call it once per document and before newNumber, which reads
    // the same counter without moving it.
    std::string newKey() {
        char key[16];
        std::snprintf(key, sizeof key, "%09zu", ++docs_);
        return key;
    }
    std::string newNumber() {
        char n[16];
        std::snprintf(n, sizeof n, "%06zu", docs_);
        return docPrefix_ + n;
    }
    size_t pickParty(bool supplier) {
        const size_t suppliers = cat_.suppliers;
        if (supplier) return rng_.below(static_cast<uint32_t>(suppliers));
        // Raises the start to the first buyer, so a package may pass 0 as its lower bound without
        // getting suppliers. popular then favours the buyers nearest to this start, which gives
        // the two packages different main customers.
        const size_t from = std::max(partyFrom_, suppliers);
        return from + rng_.popular(static_cast<uint32_t>(partyTo_ - from));
    }
    // Low indexes are the popular goods, and opening stocks the catalogue from index 0 upwards.
    // The goods in greatest demand are thus the ones with a starting balance.
    uint32_t pickGood() { return rng_.popular(static_cast<uint32_t>(cat_.goods.size())); }

    // The values of one output row. A document reuses a single Line for its rows, so a field set
    // for one row stays until it is changed. The pointers own nothing, and their targets must live
    // until emit returns.
    struct Line {
        DocType type;
        TDateTime date;
        int seconds;
        int lineNo;
        const std::string* number;
        const std::string* key;
        const PastDoc* base = nullptr;
        std::string inNumber;
        // Zero means that there is no incoming document, and emit then prints an empty date.
        TDateTime inDate = 0;
        int firm = 0, storage = 0;
        const Party* party = nullptr;
        const Good* good = nullptr;
        double qtyIn = 0, qtyOut = 0, sumIn = 0, sumOut = 0, revenue = 0, debtIn = 0, debtOut = 0;
        int vat = 20;
        const std::string* author = nullptr;
        bool shipped = false;
    };
    void emit(const Line& l);

    const Catalogue& cat_;
    Rng& rng_;
    Output& out_;
    size_t total_, written_ = 0, docs_ = 0;
    size_t partyFrom_, partyTo_;
    std::vector<Firm> firms_;
    std::vector<Storage> storages_;
    int transit_ = 0;
    std::vector<double> stock_;
    // Hold at most 64 documents each. Once full, the oldest entry is overwritten, so returns and
    // expenses refer to fairly recent documents.
    std::vector<PastDoc> receipts_, sales_;  // rings of recent documents
    size_t receiptNext_ = 0, saleNext_ = 0;
    std::string docPrefix_;
    std::vector<std::string> docType_;
};

// Writes exactly 87 columns in the order of kHeader. Where a value is optional, both branches must
// produce the same number of columns. Nothing is validated here; the amounts and signs are those
// the document set.
void PackageWriter::emit(const Line& l) {
    Output& o = out_;
    const DocTypeInfo& info = kDocTypes[static_cast<int>(l.type)];
    const CivilDate civil = DecodeDate(l.date);
    o.col(DateToStr(l.date));                                   // 1
    o.colInt(civil.year);                                       // 2
    o.col(T(kMonths[civil.month - 1]));                         // 3
    // Integer division turns the month into a quarter: March gives (3 + 2) / 3 = 1 and April gives
    // (4 + 2) / 3 = 2.
    o.col(std::to_string((civil.month + 2) / 3) + T(" кв. ") + std::to_string(civil.year));  // 4
    o.col(T(kWeekdays[DayOfWeekIso(l.date) - 1]));              // 5
    o.col(T("Проведен"));                                       // 6
    o.colInt(l.lineNo);                                         // 7
    char time[16];
    // Hours have no leading zero, so 32400 seconds are written as "9:00:00".
    std::snprintf(time, sizeof time, "%d:%02d:%02d", l.seconds / 3600, l.seconds / 60 % 60, l.seconds % 60);
    o.col(time);                                                // 8
    o.col(docType_[static_cast<int>(l.type)]);                  // 9
    o.col(T(info.operation));                                   // 10
    o.col(*l.number);                                           // 11
    if (l.inDate > 0) {                                         // 12, 13
        o.col(DateToStr(l.inDate));
        o.col(l.inNumber);
    } else {
        o.col(".  .");
        o.cols(1);
    }
    if (l.base) {                                               // 14, 15, 16
        o.col(DateToStr(l.base->date));
        // The kind of the base document is inferred from this one: customer returns refer to a
        // sale, additional expenses and supplier returns to a receipt.
        o.col(docType_[static_cast<int>(l.type == DocType::CustomerReturn ? DocType::Sale : DocType::Receipt)]);
        o.col(l.base->number);
    } else {
        o.col(".  .");
        o.cols(2);
    }
    const Firm& firm = firms_[static_cast<size_t>(l.firm)];
    o.col(firm.name);                                           // 17
    const bool retail = l.type == DocType::Retail;
    o.col(T(l.good && l.good->type != T("Прочее") ? "Услуги" : "Торговля"));  // 18
    o.col(T(retail ? "Розница" : "Опт"));                       // 19
    o.col(T(l.party && l.party->group2 == T("Москва") ? "Москва" : "Регионы"));  // 20
    // Retail is tested first, then the network channel. The project code in column 79 repeats
    // these conditions and has to change together with them.
    const char* project = retail ? "Розничная сеть" : l.party && l.party->channel == T("Сети") ? "Сетевые продажи"
                                                                                               : "Основная деятельность";
    o.col(T(project));                                          // 21
    o.col(l.party ? l.party->district : T("Центральный"));       // 22
    o.col(T("Операционная деятельность"));                      // 23
    o.col(T(info.direction));                                   // 24
    o.col(T(l.good && l.good->type != T("Прочее") ? "Услуги" : "Товары"));  // 25
    o.col(T(l.type == DocType::Sale || l.type == DocType::Receipt ? "Основные" : "Прочие"));  // 26
    o.col(T(info.article));                                     // 27
    if (l.party) {                                              // 28 .. 32
        o.col(l.party->group1);
        o.col(l.party->group2);
        o.col(l.party->channel);
        o.col(l.party->category);
        o.col(l.party->name);
    } else {
        o.cols(5);
    }
    const Storage& st = storages_[static_cast<size_t>(l.storage)];
    o.col(st.group1);                                           // 33
    o.col(st.group2);                                           // 34
    o.col(st.name);                                             // 35
    o.col(st.mol);                                              // 36
    if (l.good) {                                               // 37 .. 41
        o.col(l.good->group1);
        o.col(l.good->group2);
        o.col(l.good->brand);
        o.col(l.good->name);
        o.col(l.good->property);
    } else {
        o.cols(5);
    }
    o.colInt(l.vat);                                            // 42
    o.col(l.good ? l.good->unit : std::string());               // 43
    // A row moves goods either in or out, so one of the two quantities is zero. Returns carry a
    // negative quantity; weight, volume and number of places use its absolute value.
    const double qty = l.qtyIn != 0 ? l.qtyIn : l.qtyOut;
    const double absQty = qty < 0 ? -qty : qty;
    if (l.good) {                                               // 44, 45
        o.colNum(l.good->weight * absQty, 3);
        o.colNum(l.good->volume * absQty, 3);
    } else {
        o.cols(2);
    }
    if (l.qtyIn != 0) o.colNum(l.qtyIn, 3); else o.cols(1);      // 46
    if (l.qtyOut != 0) o.colNum(l.qtyOut, 3); else o.cols(1);    // 47
    // Takes the first amount that is not zero. For a sale that is sumOut, the cost, so the price
    // and VAT columns are based on cost and not on revenue.
    const double sum = l.sumIn != 0 ? l.sumIn : l.sumOut != 0 ? l.sumOut : l.revenue;
    // Divides by the signed quantity: a return of -3 units for -300 gives a price of 100. The test
    // on absQty prevents a division by zero.
    if (l.good && absQty > 0) o.colNum(sum / qty); else o.cols(1);  // 48 price
    if (l.sumIn != 0) o.colNum(l.sumIn); else o.cols(1);         // 49
    if (l.sumOut != 0) o.colNum(l.sumOut); else o.cols(1);       // 50
    // The sum already contains the VAT, so the tax is extracted from it: 120 at 20 percent gives
    // 120 * 20 / 120 = 20. A rate of 0 gives 0.
    o.colNum(sum * l.vat / (100 + l.vat));                      // 51 VAT sum
    o.col(T(retail || l.type == DocType::Payment ? "Наличная" : "Безналичная"));  // 52
    o.colNum(l.type == DocType::Sale && l.party && l.party->category == T("Категория A") ? 3 : 0);  // 53
    if (l.revenue != 0) o.colNum(l.revenue); else o.cols(1);     // 54
    o.col(l.party ? l.party->contract : std::string());          // 55
    o.colInt(l.party ? l.party->contractDays : 0);               // 56
    o.col(T(l.shipped ? "Доставка" : retail ? "Самовывоз" : ""));  // 57
    // One place per ten units, plus one for the remainder: 24 units give 3 places. Exactly 10
    // units give 2.
    o.colInt(l.good && absQty > 0 ? static_cast<int64_t>(absQty / 10) + 1 : 0);  // 58
    if (l.debtIn != 0) o.colNum(l.debtIn); else o.cols(1);       // 59
    if (l.debtOut != 0) o.colNum(l.debtOut); else o.cols(1);     // 60
    o.cols(13);                                                 // 61 .. 73
    o.col(*l.author);                                           // 74
    if (l.shipped) {                                            // 75 .. 77
        // Chosen by the document counter instead of a draw, so all rows of a shipment name the
        // same people. The picker changes only every third document.
        o.col(cat_.drivers[docs_ % cat_.drivers.size()]);
        o.col(cat_.forwarders[docs_ % cat_.forwarders.size()]);
        o.col(cat_.pickers[(docs_ / 3) % cat_.pickers.size()]);
    } else {
        o.cols(3);
    }
    o.col(firm.code);                                           // 78
    char projectCode[4] = {'0', static_cast<char>(retail ? '2' : l.party && l.party->channel == T("Сети") ? '3' : '1'), 0};
    o.col(projectCode);                                         // 79
    o.col(l.party ? l.party->groupCode : std::string());         // 80
    o.col(l.party ? l.party->code : std::string());              // 81
    // The goods group code is the first four digits of the item code: 00010000 gives "0001", and
    // services give "0000".
    o.col(l.good ? l.good->code.substr(0, 4) : std::string());   // 82
    o.col(st.code);                                             // 83
    o.col(l.good ? l.good->code : std::string());                // 84
    o.col(l.good ? l.good->type : std::string());                // 85
    o.col(*l.key);                                              // 86
    o.col(l.base ? l.base->key : std::string());                 // 87
    o.endLine();
    // Drives both dateNow and room, so it must go up once per data row. The header is not counted.
    ++written_;
}

void PackageWriter::opening() {
    // Opening balances of every goods item at the main storage place of the first firm, on the first day.
    const std::string key = newKey(), number = newNumber();
    Line l{};
    l.type = DocType::Opening;
    // No row has been written yet when write calls this, so the share is zero and the date is the
    // first day.
    l.date = dateNow();
    l.seconds = 9 * 3600;
    l.number = &number;
    l.key = &key;
    l.firm = 0;
    l.storage = firms_[0].storages[0];
    l.author = &cat_.managers[0];
    // Uses about a twentieth of the package at most, so that small packages keep room for other
    // documents: 700 rows give 700 / 20 + 1 = 36 items, even if the catalogue has 300. The + 1
    // ensures at least one row.
    const size_t count = std::min(cat_.goods.size(), room() / 20 + 1);
    for (size_t i = 0; i < count && room() > 0; ++i) {
        const Good& g = cat_.goods[i];
        l.lineNo = static_cast<int>(i + 1);
        l.good = &g;
        l.vat = g.vat;
        l.qtyIn = g.fractional ? rng_.range(50, 500) : rng_.range(10, 200);
        l.sumIn = std::round(l.qtyIn * g.price * 100) / 100;
        stock_[i] += l.qtyIn;
        emit(l);
    }
}

// Writes one document of the given kind, cut short if the package runs out of rows. The part
// before the switch draws what the kinds share; a case may then replace the firm, storage or
// author. Must be called with room() above zero, and in return writes at least one row.
void PackageWriter::document(DocType type) {
    const std::string key = newKey(), number = newNumber();
    // With one firm the draw is skipped; with two, the second gets about 30 documents in 100.
    const size_t firmIndex = firms_.size() > 1 && rng_.chance(0.3) ? 1 : 0;
    Firm& firm = firms_[firmIndex];
    Line l{};
    l.type = type;
    // Taken once, so all rows of the document share the date although written_ grows as they are
    // emitted.
    l.date = dateNow();
    l.seconds = 8 * 3600 + static_cast<int>(rng_.below(12 * 3600));
    l.number = &number;
    l.key = &key;
    l.firm = static_cast<int>(firmIndex);
    // The first storage place gets most of the traffic: with three places, u cubed stays below a
    // third in about 69 draws out of 100.
    l.storage = firm.storages[rng_.popular(static_cast<uint32_t>(firm.storages.size()))];
    l.author = &cat_.managers[rng_.below(static_cast<uint32_t>(cat_.managers.size()))];
    // The limit by room() keeps the last document from exceeding the package. The result is at
    // least 1 as long as room() is not zero.
    auto lineCount = [&](int lo, int hi) { return static_cast<int>(std::min<size_t>(room(), static_cast<size_t>(rng_.range(lo, hi)))); };

    switch (type) {
        case DocType::Receipt: {
            const size_t party = pickParty(true);
            l.party = &cat_.parties[party];
            if (rng_.chance(0.01)) l.storage = transit_;
            if (rng_.chance(0.04)) l.author = &cat_.robot;
            l.inDate = l.date - rng_.range(0, 3);
            l.inNumber = std::to_string(rng_.range(1, 99999));
            // Created only after the storage has been settled, so that a receipt into transit is
            // remembered as such.
            PastDoc past{key, number, l.date, l.storage, l.firm, party, {}, {}, 0};
            const int n = lineCount(3, 30);
            for (int i = 0; i < n; ++i) {
                const uint32_t g = pickGood();
                const Good& good = cat_.goods[g];
                l.lineNo = i + 1;
                l.good = &good;
                // Receipts from sole traders carry no VAT, whatever the rate of the goods.
                l.vat = l.party->soleTrader ? 0 : good.vat;
                l.qtyIn = good.fractional ? rng_.range(20, 400) + rng_.range(0, 999) / 1000.0 : rng_.range(6, 240);
                l.sumIn = std::round(l.qtyIn * good.price * (0.9 + 0.2 * rng_.unit()) * 100) / 100;
                // The debt to the supplier grows by the full cost of the row.
                l.debtOut = l.sumIn;
                stock_[g] += l.qtyIn;
                past.goods.push_back(g);
                past.qty.push_back(l.qtyIn);
                past.sum += l.sumIn;
                emit(l);
            }
            // The vector fills to 64 entries first. receiptNext_ starts at 0, which is then the
            // oldest slot, and moves on by one with each replacement.
            if (receipts_.size() < 64) receipts_.push_back(std::move(past));
            else receipts_[receiptNext_++ % 64] = std::move(past);
            break;
        }
        case DocType::Expense: {
            // Without an earlier receipt there is nothing to attach the expense to, so a receipt
            // is written instead. This call has already taken a key, so the document numbers have
            // a gap here.
            if (receipts_.empty()) return document(DocType::Receipt);
            // The reference and l.base point into the ring. They stay valid because this case adds
            // nothing to receipts_.
            const PastDoc& base = receipts_[rng_.below(static_cast<uint32_t>(receipts_.size()))];
            l.party = &cat_.parties[pickParty(true)];
            l.firm = base.firm;
            l.storage = base.storage;
            l.base = &base;
            const int n = lineCount(1, 2);
            for (int i = 0; i < n; ++i) {
                const Good& service = cat_.services[rng_.below(static_cast<uint32_t>(cat_.services.size()))];
                l.lineNo = i + 1;
                l.good = &service;
                l.vat = service.vat;
                l.qtyIn = 1;
                // Between 0.5 and 3.5 percent of the receipt total plus a fixed 100 rubles: a
                // receipt of 100000 gives an expense of 600 to 3600. Services do not touch stock_.
                l.sumIn = std::round(base.sum * (0.005 + 0.03 * rng_.unit()) * 100) / 100 + 100;
                emit(l);
            }
            break;
        }
        case DocType::Sale:
        case DocType::Retail:
        case DocType::WriteOff: {
            const bool retail = type == DocType::Retail;
            // The index matters only for sales, the one kind here that is remembered in a ring.
            // The 0 for retail is a filler and is never looked up.
            const size_t party = retail ? 0 : pickParty(false);
            l.party = retail ? &cat_.retail : type == DocType::WriteOff ? nullptr : &cat_.parties[party];
            l.shipped = type == DocType::Sale && rng_.chance(0.6);
            PastDoc past{key, number, l.date, l.storage, l.firm, party, {}, {}, 0};
            const int n = retail ? lineCount(5, 40) : type == DocType::WriteOff ? lineCount(1, 4) : lineCount(1, 15);
            for (int i = 0; i < n; ++i) {
                uint32_t g = pickGood();
                // Up to three more attempts to find an item in stock. If they all fail, the last
                // pick is used anyway, and its balance can drop below zero.
                for (int tries = 0; tries < 3 && stock_[g] < 1; ++tries) g = pickGood();
                const Good& good = cat_.goods[g];
                l.lineNo = i + 1;
                l.good = &good;
                l.vat = good.vat;
                double qty = good.fractional ? rng_.range(1, 30) + rng_.range(0, 999) / 1000.0 : rng_.range(1, retail ? 3 : 24);
                // Limits the row to the whole units in stock: 12 wanted with 7.4 left gives 7.
                // Items with less than one unit are not limited, as rounding down would make the
                // quantity zero.
                if (stock_[g] >= 1 && qty > stock_[g]) qty = std::floor(stock_[g]);
                l.qtyOut = qty;
                l.sumOut = std::round(qty * good.price * 100) / 100;
                // Revenue is the cost with a markup of 15 to 45 percent. Write-offs earn nothing,
                // and emit leaves the column empty for zero.
                l.revenue = type == DocType::WriteOff ? 0 : std::round(l.sumOut * (1.15 + 0.3 * rng_.unit()) * 100) / 100;
                l.debtIn = type == DocType::Sale ? l.revenue : 0;
                stock_[g] -= qty;
                past.goods.push_back(g);
                past.qty.push_back(qty);
                emit(l);
            }
            if (type == DocType::Sale) {
                if (sales_.size() < 64) sales_.push_back(std::move(past));
                else sales_[saleNext_++ % 64] = std::move(past);
            }
            break;
        }
        case DocType::CustomerReturn:
        case DocType::SupplierReturn: {
            const bool customer = type == DocType::CustomerReturn;
            auto& ring = customer ? sales_ : receipts_;
            // A return needs an earlier document. The replacement kind never falls back itself, so
            // the call goes only one level deep.
            if (ring.empty()) return document(customer ? DocType::Sale : DocType::Receipt);
            const PastDoc& base = ring[rng_.below(static_cast<uint32_t>(ring.size()))];
            l.party = &cat_.parties[base.party];
            l.firm = base.firm;
            // Goods received into transit are returned from the first real storage place of the
            // firm.
            l.storage = base.storage == transit_ ? firms_[static_cast<size_t>(base.firm)].storages[0] : base.storage;
            l.base = &base;
            // One to three rows, but no more than the base document has, since the loop reads its
            // goods by position. Remembered documents have at least one row, so the argument of
            // below is never zero.
            const int n = static_cast<int>(std::min<size_t>(room(), 1 + rng_.below(static_cast<uint32_t>(std::min<size_t>(3, base.goods.size())))));
            for (int i = 0; i < n; ++i) {
                const uint32_t g = base.goods[static_cast<size_t>(i)];
                const Good& good = cat_.goods[g];
                // Half of the original quantity in whole units, but at least 1: 25 gives 12, and 1
                // gives 1 instead of 0.
                const double qty = std::max(1.0, std::floor(base.qty[static_cast<size_t>(i)] / 2));
                l.lineNo = i + 1;
                l.good = &good;
                l.vat = good.vat;
                const double sum = std::round(qty * good.price * 100) / 100;
                if (customer) {
                    // A return from a buyer is a negative sale.
                    l.qtyOut = -qty;
                    l.sumOut = -sum;
                    // A fixed markup of 30 percent, the middle of the range used for sales. The
                    // revenue is negative, so the debt below comes out positive.
                    l.revenue = -std::round(sum * 1.3 * 100) / 100;
                    l.debtOut = -l.revenue;
                    stock_[g] += qty;
                } else {
                    l.qtyIn = -qty;
                    // Supplier returns are negative receipts: quantity and cost stay on the
                    // incoming side with a minus, while the debt is entered as a positive amount
                    // on the opposite side from a receipt.
                    l.sumIn = -sum;
                    l.debtIn = sum;
                    stock_[g] -= qty;
                }
                emit(l);
            }
            break;
        }
        case DocType::Surplus: {
            const int n = lineCount(1, 3);
            for (int i = 0; i < n; ++i) {
                const uint32_t g = pickGood();
                const Good& good = cat_.goods[g];
                l.lineNo = i + 1;
                l.good = &good;
                l.vat = good.vat;
                l.qtyIn = rng_.range(1, 5);
                l.sumIn = std::round(l.qtyIn * good.price * 100) / 100;
                stock_[g] += l.qtyIn;
                emit(l);
            }
            break;
        }
        case DocType::Transfer: {
            // Out of one storage place, into another (or into transit); internal documents.
            l.author = rng_.chance(0.5) ? &cat_.inside : &cat_.robot;
            const int from = l.storage;
            // Transit is the target in about 30 transfers out of 100, and also when the firm has
            // just one place. Otherwise the target is any place but the first: with three places,
            // below(2) + 1 gives index 1 or 2.
            const int to = rng_.chance(0.3) || firm.storages.size() < 2 ? transit_
                                                                        : firm.storages[(static_cast<size_t>(rng_.below(static_cast<uint32_t>(firm.storages.size() - 1))) + 1) % firm.storages.size()];
            const int pairs = lineCount(1, 5);
            int lineNo = 0;
            // lineCount limits the pairs, but a pair takes two rows, so the remaining room has to
            // be checked again here and between the two halves.
            for (int i = 0; i < pairs && room() > 0; ++i) {
                const Good& good = cat_.goods[pickGood()];
                const double qty = rng_.range(1, 20);
                l.good = &good;
                l.vat = good.vat;
                l.lineNo = ++lineNo;
                // The storage and the amounts must be set afresh for each half, because the
                // previous pass left the values of the incoming row in l.
                l.storage = from;
                l.qtyIn = 0;
                l.qtyOut = qty;
                l.sumOut = std::round(qty * good.price * 100) / 100;
                l.sumIn = 0;
                emit(l);
                if (room() == 0) break;
                l.lineNo = ++lineNo;
                // The target was drawn without regard to the source. If they coincide, the goods
                // go to transit, so a transfer never stays in one place.
                l.storage = to == from ? transit_ : to;
                l.qtyIn = qty;
                l.qtyOut = 0;
                // Copies the cost before the next line clears it, so both halves carry the same
                // amount.
                l.sumIn = l.sumOut;
                l.sumOut = 0;
                emit(l);
            }
            break;
        }
        case DocType::Payment: {
            l.party = &cat_.parties[pickParty(false)];
            l.lineNo = 1;
            l.vat = 20;
            // A payment has no goods and moves only the debt, by 1000.00 to 300000.99 rubles. With
            // no sum set, emit writes a VAT of 0 and leaves the price empty.
            l.debtOut = rng_.range(1000, 300000) + rng_.range(0, 99) / 100.0;
            emit(l);
            break;
        }
        case DocType::Opening:
            opening();
            break;
    }
}

// Produces the whole package and returns the number of data rows, without the header. Each
// document adds at least one row, so the loop ends, with written_ equal to total_. Meant to be
// called once per writer, as the counters are not reset.
size_t PackageWriter::write() {
    for (int c = 0; c < 87; ++c) out_.col(W(kHeader[c]));
    out_.endLine();
    if (room() > 0) opening();
    // Shares of the document kinds among the documents.
    struct Share {
        DocType type;
        int weight;
    };
    // The weights apply to documents, not rows: a receipt may bring 30 rows and a payment just
    // one. They add up to 100, but the total is computed, so they can be changed freely.
    constexpr Share kShares[] = {
        {DocType::Receipt, 14},  {DocType::Expense, 4},        {DocType::Sale, 52},          {DocType::Retail, 6},
        {DocType::CustomerReturn, 4}, {DocType::SupplierReturn, 1}, {DocType::WriteOff, 2}, {DocType::Surplus, 1},
        {DocType::Transfer, 6},  {DocType::Payment, 10},
    };
    int totalWeight = 0;
    for (const auto& s : kShares) totalWeight += s.weight;
    while (room() > 0) {
        // Walks the table, taking off the weights it passes. A roll of 20 leaves 6 after Receipt
        // and 2 after Expense, which is below 52 and selects Sale.
        int roll = static_cast<int>(rng_.below(static_cast<uint32_t>(totalWeight)));
        DocType type = kShares[0].type;
        for (const auto& s : kShares) {
            if (roll < s.weight) {
                type = s.type;
                break;
            }
            roll -= s.weight;
        }
        document(type);
    }
    return written_;
}

}  // namespace

// Throws std::runtime_error if the folder or a file cannot be created or written. The summary
// holds the row counts of both files and their combined size in bytes.
Summary Generate(const std::string& outDir, size_t lines, uint64_t seed) {
    if (!outDir.empty() && !os::CreateFolders(outDir))
        throw std::runtime_error("cannot create the folder " + outDir + ": " + U(PlatformErrorText(os::LastError())));
    const std::string dir = os::WithSeparator(outDir);
    Rng rng(seed);
    const Catalogue cat = makeCatalogue(lines, rng);
    Summary summary;
    // The second file gets the rest, so rounding loses no row: 101 rows split into 101 - 30 = 71
    // and 30.
    const size_t linesA = lines - lines * 3 / 10;
    const size_t parties = cat.parties.size();
    {
        Output out(dir + "A.txt");
        PackageWriter writer(cat, rng, out, 'A', linesA,
                             {{"ООО \"Калвера Трейд\"", "001"}, {"ООО \"Калвера Опт\"", "002"}},
                             {{"Основной склад", "01", "Склады", "Москва", 0},
                              {"Склад №2", "02", "Склады", "Москва", 0},
                              {"Магазин \"Центральный\"", "03", "Магазины", "Москва", 0},
                              {"Склад Опт", "04", "Склады", "Подольск", 1}},
                             0, parties);
        summary.linesA = writer.write();
        // Must follow write, since the last rows are still in the buffer until then. The block
        // ends the life of this output before the second file is opened.
        summary.bytes += out.finish();
    }
    {
        Output out(dir + "B.txt");
        // Buyers start a third of the way into the parties, so this package shares buyers with the
        // first one but favours others. Suppliers, goods and staff are common to both.
        PackageWriter writer(cat, rng, out, 'B', lines - linesA, {{"ООО \"Северный склад\"", "001"}},
                             {{"Склад Северный", "01", "Склады", "Тверь", 0},
                              {"Магазин \"Северный\"", "02", "Магазины", "Тверь", 0}},
                             parties / 3, parties);
        summary.linesB = writer.write();
        summary.bytes += out.finish();
    }
    return summary;
}

}  // namespace kv::gen
