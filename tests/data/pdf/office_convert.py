"""What the fixture scripts share to have LibreOffice write files without a display: the opening of a
flat ODS document and a conversion run with a throwaway profile."""
import os
import shutil
import subprocess
import sys

FODS_START = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
"""


def soffice():
    """The LibreOffice program; ends the script when it is not installed."""
    found = shutil.which("soffice")
    if not found:
        sys.exit(os.path.basename(sys.argv[0]) + ": soffice (LibreOffice) is not installed")
    return found


def convert(program, work, options, sources, outdir):
    """Runs LibreOffice with its profile under work: options (a --convert-to, maybe an --infilter) on
    sources, writing to outdir."""
    subprocess.run([program, "--headless", "-env:UserInstallation=file://" + work + "/profile"] + options +
                   ["--outdir", outdir] + sources, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
