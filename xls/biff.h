#pragma once
// BIFF8 record ids and the writer of records into the workbook stream.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kv::xls::detail {

// Record ids.
enum Rec : uint16_t {
    kBOF = 0x0809,
    kEOF = 0x000A,
    kInterfaceHdr = 0x00E1,
    kMms = 0x00C1,
    kInterfaceEnd = 0x00E2,
    kWriteAccess = 0x005C,
    kCodePage = 0x0042,
    kDsf = 0x0161,
    kTabId = 0x013D,
    kFnGroupCount = 0x009C,
    kWindowProtect = 0x0019,
    kProtect = 0x0012,
    kObjProtect = 0x0063,
    kPassword = 0x0013,
    kProt4Rev = 0x01AF,
    kProt4RevPass = 0x01BC,
    kBackup = 0x0040,
    kHideObj = 0x008D,
    kWindow1 = 0x003D,
    kDateMode = 0x0022,
    kPrecision = 0x000E,
    kRefreshAll = 0x01B7,
    kBookBool = 0x00DA,
    kFont = 0x0031,
    kFormat = 0x041E,
    kXF = 0x00E0,
    kStyle = 0x0293,
    kUsesElfs = 0x0160,
    kBoundSheet = 0x0085,
    kCountry = 0x008C,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kCalcMode = 0x000D,
    kCalcCount = 0x000C,
    kRefMode = 0x000F,
    kIteration = 0x0011,
    kDelta = 0x0010,
    kSaveRecalc = 0x005F,
    kPrintHeaders = 0x002A,
    kPrintGridlines = 0x002B,
    kGridSet = 0x0082,
    kGuts = 0x0080,
    kDefaultRowHeight = 0x0225,
    kWsBool = 0x0081,
    kDefColWidth = 0x0055,
    kColInfo = 0x007D,
    kDimensions = 0x0200,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kRk = 0x027E,
    kBlank = 0x0201,
    kMulBlank = 0x00BE,
    kBoolErr = 0x0205,
    kWindow2 = 0x023E,
    kPane = 0x0041,
    kSelection = 0x001D,
    kMergedCells = 0x00E5,
};

// Most data bytes one record may carry; longer contents go on in CONTINUE records.
inline constexpr size_t kMaxRecordData = 8224;

// Appends records to the stream, which starts `base` bytes into `out` (the container's header room).
class RecordWriter {
public:
    RecordWriter(std::string& out, size_t base) : out_(out), base_(base) {}

    // Offset in the stream of the next byte.
    uint32_t Position() const { return static_cast<uint32_t>(out_.size() - base_); }
    // Bytes written into the open record so far, its header included.
    size_t InRecord() const { return out_.size() - start_; }

    // Opens a record; its length is set by End.
    void Begin(uint16_t id) {
        start_ = out_.size();
        U16(id);
        U16(0);
    }
    void End() {
        auto length = static_cast<uint16_t>(out_.size() - start_ - 4);
        out_[start_ + 2] = static_cast<char>(length & 0xFF);
        out_[start_ + 3] = static_cast<char>(length >> 8);
    }

    void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) {
        char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        out_.append(b, 2);
    }
    void U32(uint32_t v) {
        char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        out_.append(b, 4);
    }
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
        out_.append(b, 8);
    }
    void Bytes(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
    void Zeros(size_t size) { out_.append(size, '\0'); }

    // A whole record from a small fixed block.
    void Record(uint16_t id, const void* data, size_t size) {
        Begin(id);
        Bytes(data, size);
        End();
    }
    // A record with one 16-bit value.
    void Record16(uint16_t id, uint16_t v) {
        Begin(id);
        U16(v);
        End();
    }

    // Overwrites 4 bytes at a stream offset.
    void Patch32(uint32_t position, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[base_ + position + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    std::string& Out() { return out_; }

private:
    std::string& out_;
    size_t base_;
    size_t start_ = 0;
};

}  // namespace kv::xls::detail
