"""Prints a workbook as the tests compare it: one line per sheet ("sheet NAME"), then one line per
row, each cell as VALUE:TYPE joined by "|" (TYPE: str, int, float, date, none). Run with
/usr/bin/python3, which has python3-openpyxl."""
import datetime
import sys

import openpyxl


def cell(value):
    if value is None:
        return "-:none"
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y%m%d") + (":date" if value.time() == datetime.time(0) else ":datetime")
    if isinstance(value, bool):
        return "%s:bool" % value
    if isinstance(value, int):
        return "%d:int" % value
    if isinstance(value, float):
        return "%r:float" % value
    return "%s:str" % value


book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print("sheet " + sheet.title)
    for row in sheet.iter_rows(values_only=True):
        print("|".join(cell(v) for v in row))
