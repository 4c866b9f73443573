#!/usr/bin/env python3
"""Prints the truck schedules of schedules/ to PDF with LibreOffice, without a display: the pages
(*.html, right-to-left tables set in Noto Sans Arabic or Noto Naskh Arabic) with Writer, the sheets
(*.fods) with Calc, which lets a long text run on over the empty cells beside it. Each PDF lands next
to its source. Run from anywhere; needs soffice on PATH and Debian's fonts-noto-core:
    python3 tests/data/pdf/make_schedule_pdfs.py
"""
import glob
import os
import tempfile

from office_convert import convert, soffice

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schedules")


def main():
    program = soffice()
    pages = sorted(glob.glob(os.path.join(HERE, "*.html")))
    sheets = sorted(glob.glob(os.path.join(HERE, "*.fods")))
    for options, sources in ((["--infilter=HTML (StarWriter)", "--convert-to", "pdf:writer_pdf_Export"], pages),
                             (["--convert-to", "pdf"], sheets)):
        if not sources:
            continue
        # A profile of its own for each run, so no filter carries over to the next.
        with tempfile.TemporaryDirectory() as work:
            convert(program, work, options, sources, HERE)
    for source in pages + sheets:
        print("wrote", os.path.splitext(source)[0] + ".pdf")


if __name__ == "__main__":
    main()
