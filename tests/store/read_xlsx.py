#!/usr/bin/env python3
"""Prints what a spreadsheet program would find in the first sheet of an .xlsx file.

One line per column width ("width<TAB>first<TAB>last<TAB>width") and per cell
("cell<TAB>ref<TAB>kind<TAB>value<TAB>fill"): kind is "n" for a number, "s" for a text; fill is
the cell's background as RRGGBB, or "-".
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def texts(element):
    return "".join(t.text or "" for t in element.iter(NS + "t"))


def main(path):
    book = zipfile.ZipFile(path)
    names = book.namelist()
    shared = []
    if "xl/sharedStrings.xml" in names:
        root = ET.fromstring(book.read("xl/sharedStrings.xml"))
        shared = [texts(si) for si in root.findall(NS + "si")]
    styles = ET.fromstring(book.read("xl/styles.xml"))
    fills = []
    for fill in styles.find(NS + "fills"):
        colour = fill.find(f"{NS}patternFill/{NS}fgColor")
        fills.append(colour.get("rgb")[-6:] if colour is not None and colour.get("rgb") else "-")
    xf_fill = [int(xf.get("fillId", "0")) for xf in styles.find(NS + "cellXfs")]

    sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
    cols = sheet.find(NS + "cols")
    for col in cols if cols is not None else []:
        print(f"width\t{col.get('min')}\t{col.get('max')}\t{col.get('width')}")
    for cell in sheet.iter(NS + "c"):
        kind = cell.get("t", "n")
        value = cell.find(NS + "v")
        if kind == "s":
            text = shared[int(value.text)]
        elif kind == "inlineStr":
            text = texts(cell)
        else:
            text = value.text if value is not None else ""
        fill = fills[xf_fill[int(cell.get("s", "0"))]]
        print(f"cell\t{cell.get('r')}\t{'s' if kind != 'n' else 'n'}\t{text}\t{fill}")


if __name__ == "__main__":
    main(sys.argv[1])
