/*
 * Turns a picked file into receipt drafts plus warnings for what could not be used. read chooses
 * the route: a PDF becomes pages of text lines for fromPdfPages, which asks ReceiptParser for one
 * draft per page, and anything else is read as spreadsheet tables for fromTables. There headerOf
 * locates the header row and its columns, and the rows below it become drafts through cellAmount,
 * dateOf and currencyOf. Parsing runs off the main thread in both routes.
 */
#include "receipts/data/receipt_file_reader.h"

#include "base/core/utils/run_off_main_thread.h"
#include "base/core/utils/text_parsing.h"
#include "base/data/services/excel/excel_service.h"
#include "base/data/services/pdf/pdf_service.h"
#include "base/data/services/truck_table_reader.h"
#include "receipt_ocr/receipt_parser.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace tarvesk {

namespace {

// Names must be in lower case, because column() lowers the headers before comparing and a capital
// here would not match. The order within a list has no effect: the leftmost matching header wins.
struct ColumnNames {
    QStringList date{QStringLiteral(u"التاريخ"), QStringLiteral(u"تاريخ"), QStringLiteral(u"date")};
    QStringList amount{QStringLiteral(u"المبلغ"), QStringLiteral(u"مبلغ"), QStringLiteral(u"القيمة"),
                       QStringLiteral(u"قيمة"),   QStringLiteral(u"مدين"), QStringLiteral(u"amount"),
                       QStringLiteral(u"value"),  QStringLiteral(u"debit")};
    QStringList currency{QStringLiteral(u"العملة"), QStringLiteral(u"عملة"), QStringLiteral(u"currency")};
    QStringList purpose{QStringLiteral(u"البيان"),      QStringLiteral(u"بيان"),    QStringLiteral(u"التصنيف"),
                        QStringLiteral(u"الوصف"),       QStringLiteral(u"وصف"),     QStringLiteral(u"السبب"),
                        QStringLiteral(u"description"), QStringLiteral(u"details"), QStringLiteral(u"category"),
                        QStringLiteral(u"purpose")};
    QStringList reference{QStringLiteral(u"رقم المرجع"),  QStringLiteral(u"المرجع"),    QStringLiteral(u"مرجع"),
                          QStringLiteral(u"رقم العملية"), QStringLiteral(u"reference"), QStringLiteral(u"ref")};
    QStringList from{QStringLiteral(u"من"), QStringLiteral(u"المرسل"), QStringLiteral(u"from"),
                     QStringLiteral(u"sender")};
    QStringList to{QStringLiteral(u"إلى"),        QStringLiteral(u"الى"), QStringLiteral(u"المستفيد"),
                   QStringLiteral(u"المستلم"),    QStringLiteral(u"to"),  QStringLiteral(u"recipient"),
                   QStringLiteral(u"beneficiary")};
};

const ColumnNames& names() {
    static const ColumnNames all;
    return all;
}

// -1 marks a column that the header row lacks. Date and amount are required by headerOf; the other
// five may stay -1.
struct FileColumns {
    int date = -1;
    int amount = -1;
    int currency = -1;
    int purpose = -1;
    int reference = -1;
    int from = -1;
    int to = -1;
};

QString textAt(const SourceRow& row, int index) { return TruckTableReader::textAt(row, index); }

// A table with no rows counts as blank as well, so an empty sheet is passed over without a
// missing-header warning.
bool isBlank(const SourceTable& table) {
    return std::all_of(table.rows.cbegin(), table.rows.cend(), &TruckTableReader::isEmptyRow);
}

std::optional<std::pair<int, FileColumns>> headerOf(const SourceTable& table) {
    FileColumns c;
    // A row qualifies as header when it has both a date and an amount column. The predicate stores
    // the two indexes in c as it tests, so they are right only if the accepted row is the last one
    // tested.
    const qsizetype r = TruckTableReader::headerRow(table, [&c](const QStringList& headers) {
        c.date = ReceiptFileReader::column(headers, names().date);
        c.amount = ReceiptFileReader::column(headers, names().amount);
        return c.date >= 0 && c.amount >= 0;
    });
    if (r < 0) return std::nullopt;
    const QStringList headers = TruckTableReader::texts(table.rows.at(r));
    c.currency = ReceiptFileReader::column(headers, names().currency);
    c.purpose = ReceiptFileReader::column(headers, names().purpose);
    c.reference = ReceiptFileReader::column(headers, names().reference);
    c.from = ReceiptFileReader::column(headers, names().from);
    c.to = ReceiptFileReader::column(headers, names().to);
    return std::pair{int(r), c};
}

std::optional<QDate> dateOf(const SourceRow& row, int index) {
    if (index >= 0 && index < row.size()) {
        // A cell holding a real date is used directly, which avoids guessing day and month order
        // from its text. Other cells, and invalid dates, go through text parsing.
        if (const auto* value = std::get_if<QDateTime>(&row.at(index)); value && value->date().isValid())
            return value->date();
    }
    return TextParsing::extractDate(textAt(row, index));
}

// Spreadsheet notes, kept while there are fewer than the limit.
class TableWarnings {
public:
    void add(const QString& warning) {
        // Warnings past the limit are dropped silently; the drafts are not affected by it.
        if (lines_.size() < ReceiptFileReader::maxTableWarnings) lines_.append(warning);
    }
    QStringList take() { return std::move(lines_); }

private:
    QStringList lines_;
};

}  // namespace

int ReceiptFileReader::column(const QStringList& headers, const QStringList& wanted) {
    QStringList cleaned;
    cleaned.reserve(headers.size());
    for (const QString& header : headers) cleaned.append(header.toLower().trimmed());
    // Exact matches are sought across all headers before looser ones. With "Value date" and
    // "Date", a search for the date names gives 1, where the word search alone would stop at 0.
    for (int i = 0; i < cleaned.size(); ++i) {
        if (wanted.contains(cleaned.at(i))) return i;
    }
    static const QRegularExpression separators(QStringLiteral(R"([\s()/\-]+)"));
    for (int i = 0; i < cleaned.size(); ++i) {
        const QString& header = cleaned.at(i);
        const QStringList words = header.split(separators, Qt::SkipEmptyParts);
        const bool found = std::any_of(wanted.cbegin(), wanted.cend(), [&](const QString& name) {
            // A single-word name must equal a whole word, so "to" does not match "Total", while
            // "Amount (EGP)" splits into "amount" and "egp" and matches "amount". A name with a
            // space could not equal any split word, so it is searched for as a substring.
            return name.contains(u' ') ? header.contains(name) : words.contains(name);
        });
        if (found) return i;
    }
    return -1;
}

std::optional<double> ReceiptFileReader::cellAmount(const QString& text) {
    // A point or comma with no digit beside it belongs to a currency sign ("ج.م"), not to the number:
    // kept, "250.50 ج.م" would read "250.50." and give nothing, "12,5 ج.م" would give 125.
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u'.' || ch == u',') {
            // isDigit also accepts Arabic-Indic digits, so separators inside numbers written with
            // them are kept.
            const bool digitBefore = i > 0 && text.at(i - 1).isDigit();
            const bool digitAfter = i + 1 < text.size() && text.at(i + 1).isDigit();
            if (!digitBefore && !digitAfter) continue;
        }
        kept.append(ch);
    }
    // Letters, spaces and currency signs go; Latin and Arabic-Indic digits, their separators and
    // the minus stay. "1,250.50 EGP" reaches parseAmount as "1,250.50", and "-40 $" keeps its sign
    // so that fromTables can reject it.
    static const QRegularExpression notNumber(QStringLiteral(u"[^\\d.,٠-٩٫٬\\-]"));
    kept.remove(notNumber);
    return TextParsing::parseAmount(kept);
}

QString ReceiptFileReader::currencyOf(const QString& text) {
    static const QRegularExpression usd(QStringLiteral(u"USD|US\\$|\\$|دولار"));
    static const QRegularExpression eur(QStringLiteral(u"EUR|€|يورو"));
    static const QRegularExpression sar(QStringLiteral(u"SAR|ريال"));
    const QString upper = text.toUpper();
    // The first match wins, so a text naming both dollars and riyals gives USD. Text without a
    // known sign, empty text included, falls through to EGP.
    if (usd.match(upper).hasMatch()) return QStringLiteral("USD");
    if (eur.match(upper).hasMatch()) return QStringLiteral("EUR");
    if (sar.match(upper).hasMatch()) return QStringLiteral("SAR");
    return QStringLiteral("EGP");
}

ReceiptImport ReceiptFileReader::fromPdfPages(const QList<QStringList>& pages) {
    ReceiptImport result;
    for (int k = 0; k < pages.size(); ++k) {
        const QStringList& lines = pages.at(k);
        const bool blank =
            std::all_of(lines.cbegin(), lines.cend(), [](const QString& line) { return line.trimmed().isEmpty(); });
        if (blank) continue;
        const ReceiptDraft draft = ReceiptParser::parse(lines.join(u'\n'), std::nullopt, ReceiptSource::imported);
        if (draft.amount && *draft.amount > 0) {
            result.drafts.append(draft);
        } else {
            // k counts blank pages too, so the number agrees with the page's place in the file: if
            // page 1 is blank and page 2 has no amount, the warning names page 2.
            result.warnings.append(QStringLiteral(u"صفحة ") + QString::number(k + 1) +
                                   QStringLiteral(u": لم يُعثر على مبلغ."));
        }
    }
    return result;
}

ReceiptImport ReceiptFileReader::fromTables(const QList<SourceTable>& tables) {
    ReceiptImport result;
    TableWarnings warnings;
    for (const SourceTable& table : tables) {
        if (isBlank(table)) continue;
        const std::optional<std::pair<int, FileColumns>> header = headerOf(table);
        if (!header) {
            warnings.add(table.name + QStringLiteral(u": لا يوجد صف عناوين فيه التاريخ والمبلغ."));
            continue;
        }
        const auto& [headerRow, c] = *header;
        for (int r = headerRow + 1; r < table.rows.size(); ++r) {
            const SourceRow& row = table.rows.at(r);
            const QString amountText = textAt(row, c.amount);
            const QString dateText = textAt(row, c.date);
            if (amountText.isEmpty() && dateText.isEmpty()) continue;
            const std::optional<double> amount = cellAmount(amountText);
            // Zero, negative and unreadable amounts are skipped without a warning. This comes
            // before the date check, so such a row cannot draw a date warning either.
            if (!amount || *amount <= 0) continue;
            const std::optional<QDate> date = dateOf(row, c.date);
            if (!date) {
                // An amount beside an empty date cell, as in a totals line, is dropped quietly; a
                // date that is present but unreadable is reported. r counts from 0, so r + 1 gives
                // the row's place in the table.
                if (!dateText.isEmpty())
                    warnings.add(table.name + QStringLiteral(u" صف ") + QString::number(r + 1) +
                                 QStringLiteral(u": تاريخ غير مفهوم."));
                continue;
            }
            const QString currencyText = textAt(row, c.currency);
            ReceiptDraft draft;
            draft.amount = amount;
            // The currency cell takes precedence. When it is empty the sign may stand in the
            // amount cell: "12 USD" gives USD, a bare "12" gives EGP.
            draft.currency = currencyOf(currencyText.isEmpty() ? amountText : currencyText);
            draft.date = date;
            draft.referenceNo = textAt(row, c.reference);
            draft.category = textAt(row, c.purpose);
            draft.sender = textAt(row, c.from);
            draft.recipient = textAt(row, c.to);
            draft.source = ReceiptSource::imported;
            result.drafts.append(std::move(draft));
        }
    }
    result.warnings = warnings.take();
    return result;
}

QCoro::Task<ReceiptImport> ReceiptFileReader::read(PickedImportFile file) {
    // Either sign is enough, so a PDF saved under another extension still takes this route. The
    // file is a by-value parameter, which keeps its bytes alive in the coroutine until they are
    // moved out.
    if (file.name.toLower().endsWith(QLatin1String(".pdf")) || PdfService::isPdf(file.bytes)) {
        QList<QStringList> pages = co_await PdfService::readTextPages(std::move(file.bytes));
        auto drafts = [pages = std::move(pages)] { return fromPdfPages(pages); };
        co_return co_await runOffMainThread(std::move(drafts));
    }
    // The bytes move into the closure, so the worker owns its input, and the costly decoding of
    // the workbook happens there along with the row parsing.
    auto drafts = [bytes = std::move(file.bytes)] { return fromTables(ExcelService::readTables(bytes)); };
    co_return co_await runOffMainThread(std::move(drafts));
}

}  // namespace tarvesk
