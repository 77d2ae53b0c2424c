#!/usr/bin/python3
"""Reads an .xlsx workbook with Debian's openpyxl and prints what it found, one item per line,
tab-separated, in the lines of read_xls.py: "sheet", "cell", "merge", "width", "freeze" ("warn" for
anything openpyxl warned about).

Cell types and alignments are given in xlrd's numbers, so that one parser reads both: type 1 text,
2 number, 6 blank; horizontal 0 general, 1 left, 2 centre, 3 right; vertical 0 top, 1 centre, 2 bottom.
The fill is the RGB value of a solid fill, 0 for none; the font's colour is its RGB value, 0x7FFF (as
xlrd's "window text") for none. Cells inside a merged range other than its first
are left out. Texts are UTF-8 with backslash, tab, line feed and carriage return escaped.
"""
import sys
import warnings

import openpyxl
from openpyxl.cell.cell import MergedCell
from openpyxl.utils.cell import coordinate_to_tuple, column_index_from_string

HALIGN = {None: 0, "general": 0, "left": 1, "center": 2, "right": 3}
VALIGN = {"top": 0, "center": 1, None: 2, "bottom": 2}


def esc(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\n", "\\n").replace("\r", "\\r"))


def main(path):
    out = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(path)
    for si, sh in enumerate(book.worksheets):
        out.append("sheet\t%d\t%s\t%d\t%d" % (si, esc(sh.title), sh.max_row, sh.max_column))
        for row in sh.iter_rows():
            for cell in row:
                if isinstance(cell, MergedCell):
                    continue
                if cell.value is None:
                    if not cell.has_style:
                        continue
                    kind, value = 6, ""
                elif isinstance(cell.value, str):
                    kind, value = 1, esc(cell.value)
                else:
                    kind, value = 2, repr(float(cell.value))
                fill = 0
                if cell.fill is not None and cell.fill.fill_type == "solid":
                    fill = int(cell.fill.fgColor.rgb[-6:], 16)
                colour = 0x7FFF
                if cell.font.color is not None and cell.font.color.type == "rgb" and cell.font.color.rgb:
                    colour = int(cell.font.color.rgb[-6:], 16)
                out.append("\t".join(str(x) for x in (
                    "cell", si, cell.row - 1, cell.column - 1, kind, value, esc(cell.number_format),
                    int(bool(cell.font.b)), HALIGN.get(cell.alignment.horizontal, 0),
                    VALIGN.get(cell.alignment.vertical, 2), fill, colour)))
        for merged in sh.merged_cells.ranges:
            out.append("merge\t%d\t%d\t%d\t%d\t%d" % (si, merged.min_row - 1, merged.min_col - 1,
                                                       merged.max_row - 1, merged.max_col - 1))
        for letter, dimension in sorted(sh.column_dimensions.items()):
            if dimension.width:
                out.append("width\t%d\t%d\t%d" % (si, column_index_from_string(letter) - 1,
                                                  round(dimension.width * 256)))
        if sh.freeze_panes:
            r, c = coordinate_to_tuple(sh.freeze_panes)
            out.append("freeze\t%d\t1\t%d\t%d" % (si, r - 1, c - 1))
        else:
            out.append("freeze\t%d\t0\t0\t0" % si)
    for w in caught:
        out.append("warn\t" + esc(str(w.message)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
