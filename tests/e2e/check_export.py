#!/usr/bin/env python3
"""Checks a listing exported by ZAZIRIVI against the records of the data files.

usage: check_export.py PROPS FLATS YYYYMM FIRST LAST (xlsx FILE | csv FILE) [TITLE]

PROPS and FLATS are the raw records of the property and flat files (recman dump); the
contracts of flats FIRST..LAST (eight digits: property and flat) that expire in the month
YYYYMM or earlier are the rows expected, in key order. The workbook is read with openpyxl,
the CSV with Python's csv module. Prints what differs and exits 1 when anything does.
"""
import calendar
import csv
import datetime
import io
import sys

PROPERTY_SIZE, FLAT_SIZE = 160, 200
HEADING = ["REBUT", "ADREÇA", "DEPART.", "TITULAR", "CONTRACTE", "DUR.", "VENCIMENT"]


def digits(packed):
    return "".join("%02d" % (b - 128) for b in packed)


def text(raw):
    return raw.decode("cp850").strip(" ")


def add_months(date, months):
    month = date.month - 1 + months
    year = date.year + month // 12
    month = month % 12 + 1
    day = min(date.day, calendar.monthrange(year, month)[1])
    return datetime.date(year, month, day)


def expected_rows(props_file, flats_file, yyyymm, first, last):
    props = {}
    data = open(props_file, "rb").read()
    for i in range(0, len(data), PROPERTY_SIZE):
        rec = data[i:i + PROPERTY_SIZE]
        props[rec[0:2]] = (text(rec[8:38]), rec[141:142] == b"P")
    rows = []
    data = open(flats_file, "rb").read()
    for i in range(0, len(data), FLAT_SIZE):
        rec = data[i:i + FLAT_SIZE]
        code = digits(rec[0:4])
        if rec[0:2] not in props or not first <= code <= last:
            continue
        start, months = rec[189:193], int.from_bytes(rec[193:195], "little", signed=True)
        if start == b"\x80" * 4 or months <= 0:
            continue
        s = digits(start)
        start = datetime.date(int(s[0:4]), int(s[4:6]), int(s[6:8]))
        expiry = add_months(start, months) - datetime.timedelta(days=1)
        if expiry.year * 100 + expiry.month > int(yyyymm):
            continue
        address, own = props[rec[0:2]]
        rows.append({
            "receipt": code[1:4] + code[5:8],
            "address": text(rec[98:128]) if own else address,
            "flat": text(rec[38:48]),
            "holder": text(rec[8:38]),
            "start": start,
            "months": months,
            "expiry": expiry,
        })
    return rows


def shown(date):
    return "%d/%d/%d" % (date.day, date.month, date.year)


problems = []


def expect(what, got, want):
    if got != want:
        problems.append("%s: got %r, expected %r" % (what, got, want))


def check_workbook(path, rows, title):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    expect("sheets", len(book.worksheets), 1)
    if title:
        expect("workbook title", book.properties.title, title)
        expect("sheet name", sheet.title, title[:31].rstrip())
    expect("heading", [c.value for c in sheet[1]], HEADING)
    expect("frozen pane", sheet.freeze_panes, "A2")
    expect("autofilter", sheet.auto_filter.ref, "A1:G%d" % (len(rows) + 1))
    expect("repeated rows", str(sheet.print_title_rows), "$1:$1")
    expect("orientation", sheet.page_setup.orientation, "landscape")
    expect("paper", str(sheet.page_setup.paperSize), "9")
    # A width of one page is the format's default, which the file may leave unsaid.
    expect("fit to width", (sheet.page_setup.fitToWidth or 1, sheet.page_setup.fitToHeight), (1, 0))
    expect("fit to page", sheet.sheet_properties.pageSetUpPr.fitToPage, True)
    expect("row count", sheet.max_row - 1, len(rows))
    for width_column in "ABCDEFG":
        width = sheet.column_dimensions[width_column].width
        if not width or width < 5:
            problems.append("column %s has no fitted width (%r)" % (width_column, width))
    for n, (cells, want) in enumerate(zip(sheet.iter_rows(min_row=2), rows), start=2):
        got = [c.value for c in cells]
        if got[0] != want["receipt"] or cells[0].data_type != "s":
            problems.append("row %d: receipt %r (%s), expected the text %r"
                            % (n, got[0], cells[0].data_type, want["receipt"]))
        expect("row %d texts" % n, got[1:4], [want["address"] or None, want["flat"] or None,
                                              want["holder"] or None])
        for column, key in ((4, "start"), (6, "expiry")):
            cell = cells[column]
            if not cell.is_date or cell.value.date() != want[key]:
                problems.append("row %d: %s %r is not the date cell %s" % (n, key, cell.value, want[key]))
            fmt = cell.number_format.replace('"', "")
            if fmt != "d/m/yyyy":
                problems.append("row %d: date format %r" % (n, cell.number_format))
        if not isinstance(got[5], (int, float)) or got[5] != want["months"]:
            problems.append("row %d: duration %r is not the number %d" % (n, got[5], want["months"]))
        if len(problems) > 20:
            break


def check_csv(path, rows):
    data = open(path, "rb").read()
    expect("byte-order mark", data[:3], b"\xef\xbb\xbf")
    body = data[3:]
    lines = body.split(b"\r\n")
    expect("CR LF line ends", body.count(b"\n"), body.count(b"\r\n"))
    expect("last line end", lines[-1], b"")
    table = list(csv.reader(io.StringIO(body.decode("utf-8"), newline=""), delimiter=";"))
    expect("heading", table[0] if table else None, HEADING)
    expect("row count", len(table) - 1, len(rows))
    for n, (got, want) in enumerate(zip(table[1:], rows), start=2):
        expect("row %d" % n, got, [want["receipt"], want["address"], want["flat"], want["holder"],
                                   shown(want["start"]), str(want["months"]), shown(want["expiry"])])
        if len(problems) > 20:
            break


def main():
    props, flats, yyyymm, first, last, kind, path = sys.argv[1:8]
    title = sys.argv[8] if len(sys.argv) > 8 else None
    rows = expected_rows(props, flats, yyyymm, first, last)
    if not rows:
        problems.append("no contract selected: the fixture is wrong")
    if kind == "xlsx":
        check_workbook(path, rows, title)
    else:
        check_csv(path, rows)
    for p in problems:
        print("FAIL:", p)
    print("%s: %d rows checked" % (kind, len(rows)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
