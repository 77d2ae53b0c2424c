/*
 * Reads a finished .xlsx back as a zip archive and refuses it if it is damaged or cut short.
 * CheckXlsxFile works from the end of the file: the end record gives the place of the central
 * directory, the directory gives the list of entries, and CheckEntry then reads each one through
 * the same open stream. Data passes in fixed-size buffers, so a large sheet is never held whole.
 * The first fault ends the check and leaves its message in reason.
 */
#include "xls/zip_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace kv::xls {
namespace {

// Zip numbers are little-endian and may lie at odd addresses, so they are put together byte by
// byte: 50 4B gives 0x4B50.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// One part as the central directory describes it; CheckEntry holds the data against these values.
struct Entry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0, packedSize = 0, size = 0, offset = 0;
};

// The root element's name of an XML text that begins with head.
std::string RootName(std::string_view head) {
    size_t at = 0;
    for (;;) {
        // Steps over the XML declaration, comments and a DOCTYPE, so "<?xml ...?><worksheet
        // xmlns=...>" gives "worksheet". An empty result means no root was found in head.
        at = head.find('<', at);
        if (at == std::string_view::npos || at + 1 >= head.size()) return {};
        if (head[at + 1] != '?' && head[at + 1] != '!') break;
        ++at;
    }
    const size_t end = head.find_first_of(" \t\r\n/>", at + 1);
    return std::string(head.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
}

bool EndsWithClose(std::string_view tail, const std::string& root) {
    while (!tail.empty() && std::strchr(" \t\r\n", tail.back())) tail.remove_suffix(1);
    const std::string close = "</" + root + ">";
    return tail.size() >= close.size() && tail.substr(tail.size() - close.size()) == close;
}

// Inflates one entry, checking its size, checksum and, for an XML part, its ending.
bool CheckEntry(std::ifstream& in, const Entry& e, std::string& reason) {
    unsigned char local[30];
    in.seekg(e.offset);
    if (!in.read(reinterpret_cast<char*>(local), sizeof local) || U32(local) != 0x04034b50) {
        reason = "часть «" + e.name + "» не найдена";
        return false;
    }
    // The name and extra field lengths come from the local header, since its extra field may
    // differ in length from the directory's.
    in.seekg(static_cast<std::streamoff>(e.offset) + 30 + U16(local + 26) + U16(local + 28));
    if (e.method != 0 && e.method != 8) {
        reason = "часть «" + e.name + "» сжата неизвестным способом";
        return false;
    }
    z_stream z{};
    // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
    if (e.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        reason = "нет памяти для проверки";
        return false;
    }
    std::vector<unsigned char> packed(64 * 1024), plain(256 * 1024);
    std::string head, tail;
    uint32_t crc = crc32(0, nullptr, 0), left = e.packedSize;
    uint64_t size = 0;
    bool ok = true, ended = e.method == 0;
    // Keeps the first 512 bytes for the root's name and at least the last 512 for its closing tag,
    // whatever the chunk sizes. A tail of 700 bytes that takes 512 more reaches 1212 and is cut
    // back to its last 512.
    auto take = [&](const unsigned char* data, size_t n) {
        crc = crc32(crc, data, static_cast<uInt>(n));
        size += n;
        if (head.size() < 512) head.append(reinterpret_cast<const char*>(data), std::min<size_t>(n, 512 - head.size()));
        tail.append(reinterpret_cast<const char*>(data) + (n > 512 ? n - 512 : 0), std::min<size_t>(n, 512));
        if (tail.size() > 1024) tail.erase(0, tail.size() - 512);
    };
    while (ok && left > 0) {
        const uint32_t chunk = std::min<uint32_t>(left, static_cast<uint32_t>(packed.size()));
        if (!in.read(reinterpret_cast<char*>(packed.data()), chunk)) {
            ok = false;
            break;
        }
        left -= chunk;
        if (e.method == 0) {
            take(packed.data(), chunk);
            continue;
        }
        z.next_in = packed.data();
        z.avail_in = chunk;
        // One packed chunk can fill the output buffer many times over, so inflate runs until the
        // chunk is used up or the stream ends.
        while (ok && z.avail_in > 0 && !ended) {
            z.next_out = plain.data();
            z.avail_out = static_cast<uInt>(plain.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) ok = false;
            take(plain.data(), plain.size() - z.avail_out);
            if (status == Z_STREAM_END) ended = true;
        }
    }
    // the last output of a stream that has taken all its input
    while (ok && e.method == 8 && !ended) {
        z.next_out = plain.data();
        z.avail_out = static_cast<uInt>(plain.size());
        const int status = inflate(&z, Z_FINISH);
        if (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR) ok = false;
        take(plain.data(), plain.size() - z.avail_out);
        // A round that neither ends the stream nor yields output means the packed data stopped
        // early. Leaving with ended still false reports the part as damaged instead of looping
        // forever.
        if (status == Z_STREAM_END) ended = true;
        else if (plain.size() == z.avail_out) break;
    }
    if (e.method == 8) inflateEnd(&z);
    if (!ok || !ended || size != e.size || crc != e.crc) {
        reason = "часть «" + e.name + "» повреждена";
        return false;
    }
    // Size and checksum also agree for a part that was already cut when it was zipped; only the
    // missing closing tag of the root shows that.
    const bool xml = e.name.ends_with(".xml") || e.name.ends_with(".rels");
    if (xml) {
        const std::string root = RootName(head);
        if (root.empty() || !EndsWithClose(tail, root)) {
            reason = "часть «" + e.name + "» записана не до конца";
            return false;
        }
    }
    return true;
}

}  // namespace

bool CheckXlsxFile(const std::filesystem::path& file, std::string& reason) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(file, ec);
    // An end record takes at least 22 bytes, so this lower bound also keeps the subtractions below
    // from wrapping.
    if (!in || ec || fileSize < 22 || fileSize > UINT32_MAX) {
        reason = "файл не прочитать";
        return false;
    }
    // The end record of the central directory lies in the last 64 KB and 22 bytes.
    const size_t tailSize = static_cast<size_t>(std::min<uintmax_t>(fileSize, 65535 + 22));
    std::vector<unsigned char> tail(tailSize);
    in.seekg(static_cast<std::streamoff>(fileSize - tailSize));
    if (!in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tailSize))) {
        reason = "файл не прочитать";
        return false;
    }
    // Searches backwards, starting one past the last place where a record fits: a tail of 100
    // bytes is tried from 78 down to 0. When nothing matches, the final decrement wraps end to the
    // value tested below.
    size_t end = tailSize - 22 + 1;
    while (end-- > 0)
        if (U32(&tail[end]) == 0x06054b50) break;
    if (end == static_cast<size_t>(-1)) {
        reason = "оглавление архива не найдено";
        return false;
    }
    const uint16_t count = U16(&tail[end + 10]);
    const uint32_t directorySize = U32(&tail[end + 12]), directoryOffset = U32(&tail[end + 16]);
    // The sum is taken in 64 bits so that it cannot wrap, and the bound keeps a corrupt size from
    // asking for more memory than the file's length.
    if (count == 0 || static_cast<uint64_t>(directoryOffset) + directorySize > fileSize) {
        reason = "оглавление архива повреждено";
        return false;
    }
    std::vector<unsigned char> directory(directorySize);
    in.seekg(directoryOffset);
    if (!in.read(reinterpret_cast<char*>(directory.data()), directorySize)) {
        reason = "оглавление архива не прочитать";
        return false;
    }
    std::vector<Entry> entries;
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // The fixed part of a directory record is 46 bytes and must fit before its fields are
        // read.
        if (at + 46 > directory.size() || U32(&directory[at]) != 0x02014b50) {
            reason = "оглавление архива повреждено";
            return false;
        }
        const unsigned char* p = &directory[at];
        Entry e;
        e.method = U16(p + 10);
        e.crc = U32(p + 16);
        e.packedSize = U32(p + 20);
        e.size = U32(p + 24);
        e.offset = U32(p + 42);
        const size_t nameSize = U16(p + 28), extra = U16(p + 30), comment = U16(p + 32);
        if (at + 46 + nameSize > directory.size()) {
            reason = "оглавление архива повреждено";
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(p + 46), nameSize);
        at += 46 + nameSize + extra + comment;
        entries.push_back(std::move(e));
    }
    const bool hasSheet = std::any_of(entries.begin(), entries.end(),
                                      [](const Entry& e) { return e.name.starts_with("xl/worksheets/"); });
    if (!hasSheet) {
        reason = "в книге нет листа";
        return false;
    }
    // CheckEntry seeks for itself, so the order of entries is free. A failed read leaves the
    // stream unusable, which does no harm as the loop stops there.
    for (const Entry& e : entries)
        if (!CheckEntry(in, e, reason)) return false;
    return true;
}

}  // namespace kv::xls
