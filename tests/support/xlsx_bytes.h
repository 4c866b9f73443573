#pragma once

// xlsx files put together part by part, for readers that must cope with what other programs write:
// shared and inline strings, styled dates, sparse rows, broken and oversized archives.

#include <QTemporaryDir>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <utility>

#include <zip.h>

namespace tarvesk::test {

using ZipParts = QList<std::pair<QString, QByteArray>>;

inline QByteArray zipOf(const ZipParts& parts) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/book.zip");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return {};
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);  // reads the buffers, which live until here
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// One part of an archive, or a null array when it is missing.
inline QByteArray zipPart(const QByteArray& zip, const QString& name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip.constData(), zip_uint64_t(zip.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) zip_source_free(source);
        return {};
    }
    QByteArray content;
    if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
        char buffer[8192];
        zip_int64_t n = 0;
        content = QByteArray("");
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) content.append(buffer, qsizetype(n));
        zip_fclose(file);
    }
    zip_discard(archive);
    return content;
}

// A workbook whose sheets are given as the inner XML of their sheetData.
struct XlsxParts {
    QList<std::pair<QString, QByteArray>> sheets;  // name, rows
    QByteArray sharedStrings;                      // the <si> elements; empty: no part
    QByteArray numberFormats;                      // <numFmt> elements
    QList<int> cellFormats{0};                     // numFmtId of each cell style
    bool date1904 = false;
};

inline QByteArray xlsxOf(const XlsxParts& p) {
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rns = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    QByteArray book = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + " " + rns + ">";
    if (p.date1904) book += "<workbookPr date1904=\"1\"/>";
    book += "<sheets>";
    QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    ZipParts parts;
    for (qsizetype i = 0; i < p.sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        book += "<sheet name=\"" + p.sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                      "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + p.sheets[i].second +
                          "</sheetData></worksheet>"});
    }
    book += "</sheets></workbook>";
    rels += "</Relationships>";
    QByteArray styles = "<?xml version=\"1.0\"?><styleSheet " + ns + "><numFmts>" + p.numberFormats +
                        "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>";
    for (int id : p.cellFormats) styles += "<xf numFmtId=\"" + QByteArray::number(id) + "\"/>";
    styles += "</cellXfs></styleSheet>";
    parts.append({QStringLiteral("xl/workbook.xml"), book});
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    parts.append({QStringLiteral("xl/styles.xml"), styles});
    if (!p.sharedStrings.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"),
                      "<?xml version=\"1.0\"?><sst " + ns + ">" + p.sharedStrings + "</sst>"});
    return zipOf(parts);
}

}  // namespace tarvesk::test
