#!/usr/bin/env python3
"""Writes the office-made truck PDFs of the tests: generated right-to-left sheets (flat ODS) printed to
PDF by LibreOffice without a display. Their text layer carries base letters, and a lam-alef ligature as
its two letters, as office programs write it. Run from anywhere; needs soffice on PATH:
    python3 tests/data/pdf/make_pdfs.py
"""
import os
import tempfile
from xml.sax.saxutils import escape

from office_convert import FODS_START, convert, soffice

HERE = os.path.dirname(os.path.abspath(__file__))

SHEETS = {
    "office-list": [
        ["التاريخ", "العميل", "السيارة", "الحالة", "ملاحظات"],
        ["5/10/2024", "شركة النور", "ABC 123", "تم", "لا ملاحظات"],
        ["5/10/2024", "مصنع الأمل", "-", "", "ملاحظات السائق"],
        ["6/10/2024", "شركة النور", "", "ملغي", ""],
    ],
    "office-across": [
        ["العميل", "السبت 5/10", "الأحد 6/10", "الاثنين 7/10"],
        ["شركة النور", "x2", "تم", ""],
        ["مصنع الأمل", "", "ملغي", "لاحقاً"],
    ],
    "office-down": [
        ["التاريخ", "شركة النور 10 / 40 طن", "مصنع الأمل"],
        ["السبت 5/10", "x2", ""],
        ["الأحد 6/10", "", "تم"],
    ],
}

HEAD = FODS_START + """<office:font-face-decls><style:font-face style:name="DejaVu Sans" style:font-family-generic="swiss"/></office:font-face-decls>
<office:automatic-styles>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="%(width)s"/></style:style>
 <style:style style:name="ta1" style:family="table" style:master-page-name="Plain"><style:table-properties table:display="true" style:writing-mode="rl-tb"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties style:writing-mode="rl-tb"/></style:page-layout>
 <style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/>
  <style:text-properties style:font-name="DejaVu Sans" style:font-name-complex="DejaVu Sans" fo:font-size="10pt" style:font-size-complex="10pt"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Plain" style:page-layout-name="pm1">
 <style:header style:display="false"/><style:footer style:display="false"/></style:master-page></office:master-styles>
<office:body><office:spreadsheet>
"""


def fods(rows):
    # Wide enough for every text: a clipped text would still be in the text layer, over the next cell.
    out = [HEAD % {"width": "1.2in" if len(rows[0]) > 3 else "1.8in"}, '<table:table table:name="trucks" table:style-name="ta1">',
           '<table:table-column table:style-name="co1" table:number-columns-repeated="%d"/>' % len(rows[0])]
    for row in rows:
        out.append("<table:table-row>")
        for cell in row:
            out.append('<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>%s</text:p>'
                       "</table:table-cell>" % escape(cell))
        out.append("</table:table-row>")
    out.append("</table:table></office:spreadsheet></office:body></office:document>\n")
    return "".join(out)


def main():
    program = soffice()
    with tempfile.TemporaryDirectory() as work:
        for name, rows in SHEETS.items():
            source = os.path.join(work, name + ".fods")
            with open(source, "w", encoding="utf-8") as f:
                f.write(fods(rows))
            convert(program, work, ["--convert-to", "pdf"], [source], HERE)
            print("wrote", os.path.join(HERE, name + ".pdf"))


if __name__ == "__main__":
    main()
