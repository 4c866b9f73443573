#pragma once

// Small PDF files written byte by byte, with a correct cross-reference table, for the shapes a drawing
// program cannot make (an encrypted file, a broken one).

#include <QByteArray>
#include <QList>

namespace tarvesk::test {

inline QByteArray pdfFromObjects(const QList<QByteArray>& objects, const QByteArray& trailerExtra = {}) {
    QByteArray out("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets) out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A one-page file encrypted with a user password that is not empty.
inline QByteArray passwordPdf() {
    const QByteArray hash(32, '\x5a');
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
         "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + hash.toHex() + "> /U <" + hash.toHex() + "> >>"},
        "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

}  // namespace tarvesk::test
