#!/usr/bin/python3
"""Writes the reportlab-made PDF of an imported receipt that the receipts viewer tests open: 25 A4
pages, each with its number in large figures and a band whose grey deepens page by page, so a test can
tell the pages and their order apart. Needs Debian's python3-reportlab; the tests read the committed
PDF and need nothing of it:
    /usr/bin/python3 tests/data/pdf/make_receipt_pdfs.py
"""
import os

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = 25


def main():
    path = os.path.join(HERE, "reportlab-statement-25-pages.pdf")
    sheet = canvas.Canvas(path, pagesize=A4, invariant=1)
    width, height = A4
    for number in range(1, PAGES + 1):
        grey = 1.0 - number / (PAGES + 5)
        sheet.setFillGray(grey)
        sheet.rect(0, height - 120, width, 120, stroke=0, fill=1)
        sheet.setFillGray(0)
        sheet.setFont("Helvetica-Bold", 96)
        sheet.drawCentredString(width / 2, height / 2, str(number))
        sheet.setFont("Helvetica", 12)
        sheet.drawString(48, 48, "Transfer statement, page %d of %d" % (number, PAGES))
        sheet.showPage()
    sheet.save()


if __name__ == "__main__":
    main()
