#pragma once
// The movement record: one package line, 218 bytes, the same bytes in memory and in the movement file.
// And the movement table: up to 2,000,000 records in one block, sized once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace kv {

// A fixed-size string: a length byte and N character bytes, those beyond the length zero.
template <int N>
struct ShortStr {
    uint8_t len;
    char chars[N];

    std::string_view view() const { return {chars, len <= N ? len : static_cast<size_t>(N)}; }
    bool empty() const { return len == 0; }
    // Stores the first N bytes of text (the rest is cut), zeroing the bytes beyond.
    void assign(std::string_view text) {
        size_t n = text.size() < static_cast<size_t>(N) ? text.size() : static_cast<size_t>(N);
        len = static_cast<uint8_t>(n);
        std::memcpy(chars, text.data(), n);
        std::memset(chars + n, 0, N - n);
    }
};

#pragma pack(push, 1)
struct TMovement {
    int32_t RecNo;        // index in the table at import
    double DT;            // date and time of the document
    double DD;            // date of the document
    uint8_t R1;           // document type, small 9
    uint8_t R2;           // operation kind, small 10
    ShortStr<12> NN;      // document number
    double InDate;        // "ВходДата"
    ShortStr<12> InNo;
    double BaseDate;      // "ОснДата"
    uint8_t BaseType;     // small 9
    ShortStr<12> BaseNo;
    uint8_t F;            // firm, small 17
    uint8_t PG1, PG2, PG3;  // project groups, small 18..20
    uint16_t P;           // project, large 3
    uint8_t R;            // district, small 22
    uint8_t SG1, SG2, SG3, SG4;  // article groups, small 23..26
    uint16_t S;           // article, small 27 (high byte 0)
    uint8_t KG1, KG2, KG3, KG4;  // counterparty groups, small 28..31
    uint16_t K;           // counterparty, large 4
    uint8_t HG1, HG2;     // storage groups, small 33, 34
    uint8_t H;            // storage place, small 35
    uint8_t MOL;          // materially responsible person, small 36
    uint8_t TG1, TG2, TG3;  // goods groups, small 37..39
    uint16_t T;           // goods item, large 5
    uint8_t TR1;          // goods property, small 41
    uint8_t NDS;          // VAT rate in percent
    uint8_t E;            // unit, small 43
    float EV;             // weight, kg
    float EO;             // volume, m3
    float KS1;            // quantity in
    float KS2;            // quantity out
    float OKS;            // quantity left in the batch (calculated)
    float SS1;            // sum in
    float SS2;            // sum out
    float OSS;            // value left in the batch (calculated)
    uint8_t Aux52;        // small 52
    float Aux53;
    float SR1;            // revenue
    float SR2;            // cost of goods sold (calculated)
    float SR3;            // share of additional expenses (calculated)
    uint16_t DG;          // contract, large 6
    float DGD;            // contract term, days
    uint8_t Aux57;        // small 52
    float Aux58;
    float SD1;            // debt in
    float SD2;            // debt out
    uint8_t MGR1, MGR2, MGR3, MGR4;  // author, driver, forwarder, picker, small 74..77
    uint8_t IDF;          // firm code, small 78
    uint16_t IDP;         // project code, large 7
    uint16_t IDK;         // counterparty code, large 8
    uint8_t IDH;          // storage code, small 83
    uint16_t IDT;         // goods code, large 9
    uint8_t IDT2;         // goods type, small 85
    ShortStr<11> DocKey;  // package letter + document key
    ShortStr<11> BaseDocKey;
    uint8_t Reserved[4];
};
#pragma pack(pop)

static_assert(sizeof(TMovement) == 218);
static_assert(offsetof(TMovement, RecNo) == 0);
static_assert(offsetof(TMovement, DT) == 4);
static_assert(offsetof(TMovement, DD) == 12);
static_assert(offsetof(TMovement, R1) == 20);
static_assert(offsetof(TMovement, R2) == 21);
static_assert(offsetof(TMovement, NN) == 22);
static_assert(offsetof(TMovement, InDate) == 35);
static_assert(offsetof(TMovement, InNo) == 43);
static_assert(offsetof(TMovement, BaseDate) == 56);
static_assert(offsetof(TMovement, BaseType) == 64);
static_assert(offsetof(TMovement, BaseNo) == 65);
static_assert(offsetof(TMovement, F) == 78);
static_assert(offsetof(TMovement, PG3) == 81);
static_assert(offsetof(TMovement, P) == 82);
static_assert(offsetof(TMovement, R) == 84);
static_assert(offsetof(TMovement, SG4) == 88);
static_assert(offsetof(TMovement, S) == 89);
static_assert(offsetof(TMovement, KG1) == 91);
static_assert(offsetof(TMovement, K) == 95);
static_assert(offsetof(TMovement, HG1) == 97);
static_assert(offsetof(TMovement, TG3) == 103);
static_assert(offsetof(TMovement, T) == 104);
static_assert(offsetof(TMovement, TR1) == 106);
static_assert(offsetof(TMovement, NDS) == 107);
static_assert(offsetof(TMovement, E) == 108);
static_assert(offsetof(TMovement, EV) == 109);
static_assert(offsetof(TMovement, OSS) == 137);
static_assert(offsetof(TMovement, Aux52) == 141);
static_assert(offsetof(TMovement, Aux53) == 142);
static_assert(offsetof(TMovement, SR3) == 154);
static_assert(offsetof(TMovement, DG) == 158);
static_assert(offsetof(TMovement, DGD) == 160);
static_assert(offsetof(TMovement, Aux57) == 164);
static_assert(offsetof(TMovement, Aux58) == 165);
static_assert(offsetof(TMovement, SD2) == 173);
static_assert(offsetof(TMovement, MGR1) == 177);
static_assert(offsetof(TMovement, IDF) == 181);
static_assert(offsetof(TMovement, IDP) == 182);
static_assert(offsetof(TMovement, IDK) == 184);
static_assert(offsetof(TMovement, IDH) == 186);
static_assert(offsetof(TMovement, IDT) == 187);
static_assert(offsetof(TMovement, IDT2) == 189);
static_assert(offsetof(TMovement, DocKey) == 190);
static_assert(offsetof(TMovement, BaseDocKey) == 202);
static_assert(offsetof(TMovement, Reserved) == 214);

// The movement table: one block of up to kCapacity records, mapped once and zero-filled lazily.
class MovementTable {
public:
    static constexpr size_t kCapacity = 2'000'000;

    MovementTable() = default;
    MovementTable(const MovementTable&) = delete;
    MovementTable& operator=(const MovementTable&) = delete;

    size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    TMovement& operator[](size_t i) { return data_.get()[i]; }
    const TMovement& operator[](size_t i) const { return data_.get()[i]; }
    TMovement* data() { return data_.get(); }
    const TMovement* data() const { return data_.get(); }

    // Size to capacity: empties the table and gives it kCapacity zero-filled records.
    void SizeToCapacity();
    // Cut to count: keeps the first n records. Fillers write records 0 .. n-1 only.
    void CutToCount(size_t n);
    // Release: frees the block.
    void Release();
    void swap(MovementTable& other) noexcept;

private:
    struct Free {
        void operator()(TMovement* p) const;
    };
    std::unique_ptr<TMovement, Free> data_;
    size_t count_ = 0;
    size_t touched_ = 0;  // records [0, touched_) may hold non-zero bytes
};

}  // namespace kv
