#!/usr/bin/python3
"""Writes the reportlab-made truck PDFs of the tests: a plant's list and week schedules drawn as
reportlab tables in Amiri, ruled (a 0.6 pt grid with miter joins) and unruled. Arabic is
shaped to presentation forms and put in visual order before drawing, as reportlab cannot shape it,
so the text layer holds the glyphs left to right. Amiri's bounding box (2.7 em) is far taller than its
ascent plus descent (1.76 em). Needs Debian's python3-reportlab, python3-arabic-reshaper, python3-bidi
and fonts-hosny-amiri; the tests read the committed PDFs and need none of them:
    /usr/bin/python3 tests/data/pdf/make_reportlab_pdfs.py
"""
import os

import arabic_reshaper
from bidi.algorithm import get_display
from reportlab.lib import colors
from reportlab.lib.pagesizes import A4, landscape
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import SimpleDocTemplate, Table, TableStyle

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = "/usr/share/fonts/opentype/fonts-hosny-amiri/"

# Week of Saturday 7 March 2026. Cells list the rightmost column first; "\n" wraps a cell.
LIST = {
    "widths": [50, 130, 80, 60, 150],
    "rows": [
        ["التاريخ", "العميل", "رقم اللوحة", "الحالة", "ملاحظات"],
        ["٧/٣", "مخابز السلام الحديثة", "ر س ٧٨١٢", "تم", ""],
        ["٧/٣", "شركة الفجر للمطاحن", "ن ق ط ٣٤٥", "", "يصل بعد الظهر\nمن البوابة الخلفية"],
        ["٨/٣", "مطاعم النيل الكبرى", "-", "ملغي", ""],
        ["9/3", "سوبر ماركت الأمانة", "ع ب ٥٥٢٠", "جاهز", ""],
    ],
}

WEEK = {
    "widths": [120, 70] + [64] * 6,
    "rows": [
        ["العميل", "السيارة", "السبت ٧/٣", "الأحد ٨/٣", "الاثنين ٩/٣", "الثلاثاء ١٠/٣", "الأربعاء ١١/٣", "الخميس ١٢/٣"],
        ["مخابز السلام الحديثة", "ر س ٧٨١٢", "x2", "تم", "تم", "١", "ملغي", "x2"],
        ["شركة الفجر للمطاحن", "ن ق ط ٣٤٥", "١", "١", "", "٢×", "١", "١"],
        # A client without trucks this week: a row of one cell, which is not part of the row above.
        ["مطاعم النيل الكبرى", "", "", "", "", "", "", ""],
        ["سوبر ماركت الأمانة", "ع ب ٥٥٢٠", "تم", "", "x1\nبعد الظهر", "١", "تم", "١"],
    ],
}


def visual(cell):
    return "\n".join(get_display(arabic_reshaper.reshape(line)) for line in cell.split("\n"))


def write(name, table, ruled, pagesize):
    style = [
        ("FONT", (0, 0), (-1, -1), "Amiri", 10),
        ("FONT", (0, 0), (-1, 0), "Amiri-Bold", 10),
        ("ALIGN", (0, 0), (-1, -1), "RIGHT"),
        ("VALIGN", (0, 0), (-1, -1), "TOP"),
    ]
    if ruled:
        # Square corners, as a spreadsheet prints its borders: butt caps and miter joins.
        style.append(("GRID", (0, 0), (-1, -1), 0.6, colors.black, "butt", None, "miter"))
    # Right to left: the first cell is the rightmost column.
    rows = [[visual(c) for c in reversed(row)] for row in table["rows"]]
    flowable = Table(rows, colWidths=list(reversed(table["widths"])), style=TableStyle(style), hAlign="RIGHT")
    path = os.path.join(HERE, name + ".pdf")
    doc = SimpleDocTemplate(path, pagesize=pagesize, title=name, invariant=1)
    doc.build([flowable])
    print("wrote", path)


def main():
    pdfmetrics.registerFont(TTFont("Amiri", FONTS + "Amiri-Regular.ttf"))
    pdfmetrics.registerFont(TTFont("Amiri-Bold", FONTS + "Amiri-Bold.ttf"))
    for ruled, suffix in ((True, "ruled"), (False, "plain")):
        write("reportlab-list-" + suffix, LIST, ruled, A4)
        write("reportlab-week-" + suffix, WEEK, ruled, landscape(A4))


if __name__ == "__main__":
    main()
