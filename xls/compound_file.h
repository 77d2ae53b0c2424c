#pragma once
// The OLE2 compound file around a workbook: a 512-byte header, the "Workbook" stream in regular
// 512-byte sectors, one directory sector, the FAT and, for big files, DIFAT sectors.

#include <string>

namespace kv::xls::detail {

// Room the container needs in front of the stream.
inline constexpr size_t kHeaderSize = 512;

// file holds kHeaderSize bytes of any content followed by the workbook stream. Pads the stream to
// at least 4096 bytes (so it lives in regular sectors, not in a mini stream) and to whole sectors,
// appends the directory, FAT and DIFAT sectors and fills in the header.
void WrapInCompoundFile(std::string& file);

}  // namespace kv::xls::detail
