#!/usr/bin/python3
"""Reads an .xls workbook with xlrd and prints what it found, one item per line, tab-separated.

Lines: "warn" (anything xlrd logged), "sheet", "cell" (its last item the font's palette colour index),
"merge", "width", "freeze", and "records",
"boundsheet", "extsst" from a walk over the raw BIFF records of the Workbook stream.
Texts are UTF-8 with backslash, tab, line feed and carriage return escaped.
"""
import io
import struct
import sys

import xlrd
from xlrd import compdoc


def esc(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\n", "\\n").replace("\r", "\\r"))


def main(path):
    log = io.StringIO()
    out = []
    # on_demand keeps the shared strings for the EXTSST check below
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0, on_demand=True,
                                ragged_rows=True)
    strings = list(book._sharedstrings)
    for si, sh in enumerate(book.sheets()):
        out.append("sheet\t%d\t%s\t%d\t%d" % (si, esc(sh.name), sh.nrows, sh.ncols))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                fmt = book.format_map[xf.format_key].format_str
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    value = esc(cell.value)
                elif cell.ctype == xlrd.XL_CELL_NUMBER:
                    value = repr(float(cell.value))
                else:
                    value = repr(cell.value)
                fill = xf.background.pattern_colour_index if xf.background.fill_pattern else 0
                out.append("\t".join(str(x) for x in (
                    "cell", si, r, c, cell.ctype, value, esc(fmt), int(font.weight >= 700),
                    xf.alignment.hor_align, xf.alignment.vert_align, fill, font.colour_index)))
        for r0, r1, c0, c1 in sh.merged_cells:
            out.append("merge\t%d\t%d\t%d\t%d\t%d" % (si, r0, c0, r1 - 1, c1 - 1))
        for c in sorted(sh.colinfo_map):
            out.append("width\t%d\t%d\t%d" % (si, c, sh.colinfo_map[c].width))
        out.append("freeze\t%d\t%d\t%d\t%d" % (si, int(bool(sh.panes_are_frozen)),
                                               sh.horz_split_pos, sh.vert_split_pos))

    # The raw records: longest record, CONTINUE records of the string table, sheet offsets, EXTSST.
    with open(path, "rb") as f:
        data = f.read()
    stream = compdoc.CompDoc(data, logfile=log).get_named_stream("Workbook")
    records = []
    pos = 0
    while pos + 4 <= len(stream):
        rid, length = struct.unpack("<HH", stream[pos:pos + 4])
        if rid == 0 and length == 0:
            break  # padding after the last substream
        records.append((pos, rid, length))
        pos += 4 + length
    longest = max(length for _, _, length in records)
    sst_continues = 0
    in_sst = False
    for _, rid, _ in records:
        if rid == 0x00FC:
            in_sst = True
        elif rid == 0x003C and in_sst:
            sst_continues += 1
        else:
            in_sst = False
    out.append("records\t%d\t%d\t%d" % (len(records), longest, sst_continues))
    starts = {start: rid for start, rid, _ in records}
    string_records = [(s, n) for s, r, n in records if r in (0x00FC, 0x003C)]
    for start, rid, length in records:
        if rid == 0x0085:
            offset = struct.unpack("<I", stream[start + 4:start + 8])[0]
            out.append("boundsheet\t%d" % int(starts.get(offset) == 0x0809))
        if rid == 0x00FF:
            per_bucket = struct.unpack("<H", stream[start + 4:start + 6])[0]
            buckets = (length - 2) // 8
            bad = 0
            for k in range(buckets):
                ib, cb = struct.unpack("<IH", stream[start + 6 + 8 * k:start + 12 + 8 * k])
                holder = [s for s, n in string_records if s + 4 <= ib < s + 4 + n]
                cch = struct.unpack("<H", stream[ib:ib + 2])[0]
                if not holder or ib - holder[0] != cb or cch != len(strings[k * per_bucket]):
                    bad += 1
            out.append("extsst\t%d\t%d\t%d" % (per_bucket, buckets, bad))
    for line in log.getvalue().splitlines():
        if line.strip():
            out.append("warn\t" + esc(line))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
