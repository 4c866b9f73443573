/*
 * Finds the amount, currency, date, reference, purpose and parties in receipt text by matching
 * Arabic and English patterns, mostly line by line. parse normalises the digits, runs the
 * extractors one after another on that text and collects their results in a ReceiptDraft. The
 * extractors do not use each other's results, so each can be called alone. Amount, reference and
 * parties go from strict to loose: a labelled value wins, and a guess from shape or position is
 * made only when no label helps. What is not found stays empty or nullopt, except the currency,
 * which falls back to EGP.
 */
#include "receipt_ocr/receipt_parser.h"

#include "base/core/utils/text_parsing.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvesk {
namespace {

// Digits in these patterns are ASCII only ([0-9]): the text is normalised before any of them runs.
QRegularExpression re(const char16_t* pattern, bool ignoreCase = false) {
    // With Unicode properties \s also matches no-break spaces and \b treats Arabic letters as word
    // characters. \d would then match Arabic-Indic digits as well, so the patterns spell out
    // [0-9].
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QString::fromUtf16(pattern), options);
}

// The grouped form must come first: alternatives are tried in order, and the plain form would stop
// at the 1 of "1,234.50". Both macros use only non-capturing groups, so the amount stays group 1
// in the patterns built from them.
#define TARVESK_NUMBER uR"((?:[0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]{1,2})?|[0-9]+(?:\.[0-9]{1,2})?))"
#define TARVESK_CURRENCY \
    uR"((?:(?<![A-Za-z])(?:EGP|L\.?E|USD|EUR|SAR)(?![A-Za-z])\.?|E£|US\$|\$|€|ج\.\s?م\.?|جنيها?|ريال|دولار|يورو))"

struct Patterns {
    QRegularExpression amountKeyword = re(
        uR"((?<![A-Za-z])(?:transfer(?:red)?\s+amount|total\s+amount|amount|total|paid)(?![A-Za-z])|المبلغ|مبلغ|ال[اإ]جمالي|[اإ]جمالي|القيمة)",
        true);
    // Only a line that starts with the word for total counts, and not when the word for amount
    // follows it directly.
    QRegularExpression grandTotal = re(uR"(^\s*ال[اإ]جمالي(?!\s*المبلغ))");
    QRegularExpression feeKeyword = re(uR"(الرسوم|رسوم|(?<![A-Za-z])fees?(?![A-Za-z]))", true);
    // An alef at the start, directly before the currency, is read as the digit 1, which it
    // resembles in print.
    QRegularExpression loneOne = re(uR"(^\s*[ا1]\s*(?:جنيه|ج\.))");
    // An O counts as a zero only after a digit, comma or point and not before a small Latin
    // letter.
    QRegularExpression letterO = re(uR"((?<=[0-9,.])[Oo](?![a-z]))");
    // Stricter than number, since it searches the whole text without a label: exactly two
    // decimals, and no slash, colon or hyphen touching either end.
    QRegularExpression twoDecimals = re(uR"((?<![0-9/:.\-])[0-9]{1,3}(?:,?[0-9]{3})*\.[0-9]{2}(?![0-9/:\-]))");
    QRegularExpression number = re(uR"((?<![A-Za-z0-9])()" TARVESK_NUMBER uR"())");
    QRegularExpression numThenCur = re(uR"(()" TARVESK_NUMBER uR"()\s*)" TARVESK_CURRENCY, true);
    QRegularExpression curThenNum = re(TARVESK_CURRENCY uR"(\s*()" TARVESK_NUMBER uR"())", true);
    // Run on the text after a number. In "12,5" the number pattern takes 12 and leaves ",5", which
    // shows that the comma was no thousands separator and 12 is not the full value.
    QRegularExpression brokenGrouping = re(uR"(^,[0-9])");
    // Words such as invoice or order count only when a # follows; the lookahead leaves the #
    // unconsumed. A bare "order" in running text is therefore no reference label.
    QRegularExpression refKeyword = re(
        uR"((?<![A-Za-z])(?:(?:transaction|trx|txn)\s*(?:reference|ref|number|no|id|code|#)|(?:reference|ref)\.?\s*(?:number|no|id|code|#)?)(?![A-Za-z])\.?|(?<![A-Za-z])(?:quotation|invoice|order|receipt)\s*(?:no\.?|number)?\s*(?=#)|الرقم\s+المرجعي|رقم\s+(?:ال)?(?:مرجع|عملية|معاملة|حوالة|فاتورة)(?:ي)?)",
        true);
    QRegularExpression refToken = re(uR"([A-Za-z0-9][A-Za-z0-9\-]{4,})");
    // The plus sign in the lookbehind keeps out phone numbers written with a country code: the
    // digit after it cannot start a match, and later digits have a digit before them.
    QRegularExpression longDigits = re(uR"((?<![0-9.,/+])[0-9]{10,20}(?![0-9.,/]))");
    QRegularExpression accountLabel = re(uR"(رقم\s+الحساب|حساب|(?<![A-Za-z])(?:account|a/c|iban)(?![A-Za-z]))", true);
    QRegularExpression purposeLabel =
        re(uR"(^(?:سبب\s*التحويل|الغرض(?:\s+من\s+التحويل)?|purpose|reason)\s*[:：]?\s*)", true);
    QRegularExpression bankSection = re(uR"(^(?:تفاصيل|بيانات)\s)");
    QRegularExpression partyStop =
        re(uR"(ملاحظ[ةه]|التاريخ|تاريخ|(?<![A-Za-z])(?:date|notes?|status)(?![A-Za-z]))", true);
    QRegularExpression senderSection = re(uR"(^(?:تفاصيل|بيانات)\s*(?:ال)?(?:مرسل|محول|راسل)|^sender\s+details)", true);
    QRegularExpression recipientSection =
        re(uR"(^(?:تفاصيل|بيانات)\s*(?:ال)?(?:مستفيد|مستلم)|^beneficiary\s+details)", true);
    QRegularExpression nameLabel =
        re(uR"(^(?:اسم\s*(?:الحساب|المستفيد|المرسل|العميل)|الاسم|(?:account\s+)?name)\s*[:：]?\s*)", true);
    // A colon, a space or the line end must follow the word, otherwise a name such as منى would be
    // taken for the label من.
    QRegularExpression fromLabel = re(uR"(^(?:from|من)(?:\s*[:：]\s*|\s+|$))", true);
    QRegularExpression toLabel = re(uR"(^(?:to|[إاأ]ل[ىي])(?:\s*[:：]\s*|\s+|$))", true);
    QRegularExpression handle = re(uR"([A-Za-z0-9._\-]+@[A-Za-z][A-Za-z0-9]*)");
    QRegularExpression mobile = re(uR"((?<![0-9])01[0-9]{9}(?![0-9]))");
    QRegularExpression partyNoise = re(uR"(^(?:account|a/c|iban)\b|^\*+\s*[0-9]+$|^powered\b)", true);
    // At least two Latin words; stars are allowed because names can be printed partly masked.
    QRegularExpression latinName = re(uR"(^[A-Za-z][A-Za-z*.' ]*\s+[A-Za-z*][A-Za-z*.' ]*$)");
    QRegularExpression channel = re(
        uR"(^(?:انستا\s?باي|المحفظ[هة]\s+ال[اإ]لكتروني[هة]|حساب\s+بنكي|instapay|(?:mobile\s+|e-?)?wallet|bank\s+account)$)",
        true);
    // Twelve digits or more, so an 11-digit mobile number does not match and can still be kept as
    // part of a party.
    QRegularExpression longDigitsOnly = re(uR"(^[0-9]{12,}$)");
    // Currency codes count as whole words only: "NASSAR" is a name, not riyals.
    QRegularExpression usd = re(uR"((?<![A-Z])USD(?![A-Z])|(?<![A-Z])US\$|\$|دولار)");
    QRegularExpression eur = re(uR"((?<![A-Z])EUR(?![A-Z])|€|يورو)");
    QRegularExpression sar = re(uR"((?<![A-Z])SAR(?![A-Z])|ريال)");
};

#undef TARVESK_NUMBER
#undef TARVESK_CURRENCY

// One set per thread: a set is never matched from two threads at once (see text_parsing.cpp).
const Patterns& P() {
    static thread_local const Patterns patterns;
    return patterns;
}

bool matches(const QRegularExpression& pattern, const QString& text) { return pattern.match(text).hasMatch(); }

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Dropping blank lines makes "the next line" mean the next printed line for purpose and parties.
// extractAmount and extractReference split the text themselves and keep blank lines as neighbours.
QStringList nonEmptyLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    return lines;
}

double numberValue(QString number) { return number.remove(u',').toDouble(); }

// Each round mends only an O whose left neighbour was already a digit, comma or point before that
// round, so a run of them needs several: "5O.OO" becomes "50.0O", then "50.00", and the third
// round changes nothing and stops. Six rounds mend a run of up to six.
QString mendZeros(QString text) {
    for (int round = 0; round < 6; ++round) {
        const QString mended = QString(text).replace(P().letterO, QStringLiteral("0"));
        if (mended == text) break;
        text = mended;
    }
    return text;
}

// Decides whether the number at [start, end), found next to a currency, is a whole amount and not
// a piece of something longer. The full text is needed because the verdict depends on the
// characters around the number. A star before it marks the visible tail of a masked account
// number.
bool isMoney(const QString& text, qsizetype start, qsizetype end) {
    if (start > 0) {
        const QChar before = text[start - 1];
        if (isAsciiDigit(before) || before == u'*' || before == u',') return false;
        // The digits after a decimal point are the fraction of a longer number, not an amount of their
        // own ("29.929 EGP" is not 929). A point after a currency code ("L.E.500") still leads one.
        if (before == u'.' && start > 1 && isAsciiDigit(text[start - 2])) return false;
    }
    // The pattern takes at most two decimals, so "EGP 29.929" matches as 29.92 with a 9 left over
    // and is refused here.
    if (end < text.size() && isAsciiDigit(text[end])) return false;
    if (matches(P().brokenGrouping, text.mid(end))) return false;
    const QString number = text.mid(start, end - start);
    if (number.contains(u',') || number.contains(u'.')) return true;
    // A plain integer of nine digits or more is treated as an identifier, and so is one with a
    // leading zero. A single digit passes, even 0, which currencyAmounts drops later.
    if (number.size() >= 9) return false;
    if (number.size() <= 1) return true;
    return !number.startsWith(u'0');
}

// Values come grouped by pattern, not by place in the text: first the numbers before a currency,
// then those after one. "EGP 100 200 EGP" gives 200, 100. A number between two currencies is
// listed twice, which does not matter for the maximum.
std::vector<double> currencyAmounts(const QString& text) {
    std::vector<double> values;
    for (const QRegularExpression* pattern : {&P().numThenCur, &P().curThenNum}) {
        auto it = pattern->globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (isMoney(text, m.capturedStart(1), m.capturedEnd(1))) values.push_back(numberValue(m.captured(1)));
        }
    }
    std::erase_if(values, [](double v) { return !(v > 0); });
    return values;
}

// Amounts with a currency win over bare numbers, wherever they stand. The result is greater than
// zero or nullopt, so callers need no check for zero. With last set, the search starts from the
// end.
std::optional<double> amountIn(const QString& text, bool last) {
    const std::vector<double> currencies = currencyAmounts(text);
    if (!currencies.empty()) return last ? currencies.back() : currencies.front();

    std::vector<QRegularExpressionMatch> found;
    auto it = P().number.globalMatch(text);
    while (it.hasNext()) found.push_back(it.next());
    if (last) std::reverse(found.begin(), found.end());
    for (const QRegularExpressionMatch& m : found) {
        const qsizetype start = m.capturedStart(1);
        const qsizetype end = m.capturedEnd(1);
        // These neighbours mark dates, times and ranges: in "12/05/2024" the 12 has a slash after
        // it and the 05 and 2024 have one before, so none of them is taken.
        if (start > 0 && QStringView(u"/:-,").contains(text[start - 1])) continue;
        if (end < text.size() && (QStringView(u"/:-").contains(text[end]) || isAsciiDigit(text[end]))) continue;
        if (matches(P().brokenGrouping, text.mid(end))) continue;
        const QString number = m.captured(1);
        // A plain integer of ten digits or more is skipped as an identifier; a comma or a decimal
        // point lifts that limit.
        if (number.contains(u',') || number.contains(u'.') || number.size() < 10) {
            const double value = numberValue(number);
            if (value > 0) return value;
        }
    }
    return std::nullopt;
}

// Works out the amount sent when the receipt prints a fee and a grand total: a fee of 5 and a
// total of 1005 give 1000. Returns nullopt when either is missing or the fee is not below the
// total. A fee printed as 0.00 counts as missing, because amountIn skips zeros.
std::optional<double> transferAmount(const QStringList& lines) {
    std::optional<double> fee;
    std::optional<double> total;
    for (const QString& line : lines) {
        const QRegularExpressionMatch feeMatch = P().feeKeyword.match(line);
        if (feeMatch.hasMatch()) {
            // The first readable fee is kept. Later fee lines still end here, so a total that
            // mentions fees is not taken for the grand total.
            if (fee) continue;
            const QString rest = line.mid(feeMatch.capturedEnd());
            fee = amountIn(rest, false);
            if (!fee && matches(P().loneOne, rest)) fee = 1.0;
            continue;
        }
        const QRegularExpressionMatch totalMatch = P().grandTotal.match(line);
        if (totalMatch.hasMatch() && !total) total = amountIn(line.mid(totalMatch.capturedEnd()), false);
    }
    // Rounding to two decimals removes the tail that binary subtraction can leave.
    if (fee && total && *fee < *total) return std::round((*total - *fee) * 100) / 100;
    return std::nullopt;
}

// Four digits are required because the token pattern also matches ordinary words of five letters
// or more, such as "Number".
std::optional<QString> firstReferenceIn(const QString& text) {
    auto it = P().refToken.globalMatch(text);
    while (it.hasNext()) {
        const QString token = it.next().captured();
        if (std::count_if(token.begin(), token.end(), isAsciiDigit) >= 4) return token;
    }
    return std::nullopt;
}

// Tells whether a line belongs to another part of the receipt, which closes the list of party
// lines. A line with a mobile number is exempt from the date test, since it can belong to a party.
bool endsParties(const QString& line) {
    const Patterns& p = P();
    for (const QRegularExpression* stop : {&p.partyStop, &p.refKeyword, &p.feeKeyword, &p.amountKeyword, &p.grandTotal})
        if (matches(*stop, line)) return true;
    if (matches(p.longDigitsOnly, line)) return true;
    return TextParsing::extractDate(line).has_value() && !matches(p.mobile, line);
}

// Gives -1 when nothing matches, also when from is already past the last line.
qsizetype firstMatching(const QStringList& lines, const QRegularExpression& pattern, qsizetype from = 0) {
    for (qsizetype i = from; i < lines.size(); ++i)
        if (matches(pattern, lines[i])) return i;
    return -1;
}

// The name under a section heading: one of the next two lines, unless an account line comes first.
// The heading may carry more on its line ("تفاصيل المرسل:", "Sender Details - Bank").
std::optional<QString> named(const QStringList& lines, const QRegularExpression& section) {
    const qsizetype at = firstMatching(lines, section);
    // nullopt means there is no such heading; an empty string means the heading is there but no
    // name was found. extractParties relies on the difference: a heading alone is enough to stop
    // its looser searches.
    if (at < 0) return std::nullopt;
    for (qsizetype i = at + 1; i < lines.size() && i <= at + 2; ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch label = P().nameLabel.match(line);
        // The name label is tested first because "account name" also matches accountLabel and
        // would otherwise end the search.
        if (!label.hasMatch() && (matches(P().accountLabel, line) || matches(P().bankSection, line))) return QString();
        // A line holding only the label leaves nothing, and the loop goes on to the line after it.
        const QString name = (label.hasMatch() ? line.mid(label.capturedEnd()) : line).trimmed();
        if (!name.isEmpty()) return name;
    }
    return QString();
}

// Collects up to max lines for one party, from the text after the label on line start up to, but
// not including, end. Channel and account lines are skipped without counting towards max; a line
// from another part of the receipt ends the list.
QStringList under(const QStringList& lines, qsizetype start, qsizetype end, const QRegularExpression& label,
                  qsizetype max = 3) {
    QStringList candidates{lines[start].mid(label.match(lines[start]).capturedEnd()).trimmed()};
    for (qsizetype i = start + 1; i < end; ++i) candidates << lines[i];
    QStringList kept;
    for (const QString& candidate : candidates) {
        if (kept.size() >= max) break;
        if (candidate.isEmpty() || matches(P().channel, candidate) || matches(P().partyNoise, candidate)) continue;
        if (endsParties(candidate)) break;
        kept << candidate;
    }
    return kept;
}

const QString kPartySeparator = QStringLiteral(" · ");

}  // namespace

// Amount, currency and the other fields are read from the normalised text, while rawText keeps the
// original digits and is only trimmed.
ReceiptDraft ReceiptParser::parse(const QString& text, const std::optional<QString>& imagePath, ReceiptSource source) {
    const QString t = normalizeDigits(text);
    const ReceiptParties parties = extractParties(t);
    ReceiptDraft draft;
    draft.amount = extractAmount(t);
    draft.currency = detectCurrency(t);
    draft.date = TextParsing::extractDate(t);
    draft.referenceNo = extractReference(t);
    draft.category = extractPurpose(t);
    draft.sender = parties.sender;
    draft.recipient = parties.recipient;
    draft.rawText = text.trimmed();
    draft.source = source;
    draft.imagePath = imagePath;
    return draft;
}

QString ReceiptParser::normalizeDigits(const QString& text) { return TextParsing::normalizeDigits(text); }

// Tries four sources in order: total minus fee, a number at an amount label, the largest number
// with a currency, and the largest number with two decimals. nullopt means that none gave a value
// above zero.
std::optional<double> ReceiptParser::extractAmount(const QString& text) {
    const Patterns& p = P();
    // Digits first, so that an O after an Arabic-Indic digit is seen as following a digit.
    const QStringList lines = mendZeros(normalizeDigits(text)).split(u'\n');
    const std::optional<double> transfer = transferAmount(lines);

    // A neighbouring line with its own amount or fee label is refused, because its number belongs
    // to that label.
    const auto neighbour = [&](qsizetype i) -> std::optional<QString> {
        if (i < 0 || i >= lines.size()) return std::nullopt;
        if (matches(p.amountKeyword, lines[i]) || matches(p.feeKeyword, lines[i])) return std::nullopt;
        return lines[i];
    };
    std::optional<double> keyword;
    for (qsizetype i = 0; i < lines.size() && !keyword; ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch m = p.amountKeyword.match(line);
        if (!m.hasMatch()) continue;
        // Once fee and total are known, these lines are passed over: a total includes the fee, and
        // would beat the computed amount below.
        if (transfer && (matches(p.grandTotal, line) || matches(p.feeKeyword, line))) continue;
        const QString rest = line.mid(m.capturedEnd());
        // True when the label ends a line that has other text before it, like the last heading of
        // a table. The last number of the next line is then taken: "Item Amount" above "2 300"
        // gives 300, not 2.
        const bool labelFirst = rest.trimmed().isEmpty() && !line.left(m.capturedStart()).trimmed().isEmpty();
        keyword = amountIn(rest, false);
        if (const auto next = neighbour(i + 1); !keyword && next) keyword = amountIn(*next, labelFirst);
        // Tried last, for layouts that print the figure above its label.
        if (const auto previous = neighbour(i - 1); !keyword && previous) keyword = amountIn(*previous, false);
    }

    // The larger reading wins: with 1000 computed from total and fee, a labelled 500 is dropped
    // and a labelled 1200 is returned.
    if (transfer) return keyword && *keyword > *transfer ? *keyword : *transfer;
    if (keyword) return keyword;
    // Joined again because \s* also matches a line break, so a number and its currency on
    // adjoining lines are still paired.
    const QString whole = lines.join(u'\n');
    const std::vector<double> currencies = currencyAmounts(whole);
    if (!currencies.empty()) return *std::max_element(currencies.begin(), currencies.end());
    std::optional<double> largest;
    auto it = p.twoDecimals.globalMatch(whole);
    while (it.hasNext()) {
        const double value = numberValue(it.next().captured());
        if (value > 0 && (!largest || value > *largest)) largest = value;
    }
    return largest;
}

// The whole text is searched, so one mention anywhere decides, in the order USD, EUR, SAR. Upper
// case must come first: the patterns are case-sensitive and their word limits look only at capital
// letters.
QString ReceiptParser::detectCurrency(const QString& text) {
    const QString upper = text.toUpper();
    if (matches(P().usd, upper)) return QStringLiteral("USD");
    if (matches(P().eur, upper)) return QStringLiteral("EUR");
    if (matches(P().sar, upper)) return QStringLiteral("SAR");
    return QStringLiteral("EGP");
}

// Looks for a token after a reference label, then on the line below it. Without a labelled hit,
// the first run of 10 to 20 digits outside account lines is used, or an empty string if there is
// none.
QString ReceiptParser::extractReference(const QString& text) {
    const Patterns& p = P();
    const QStringList lines = normalizeDigits(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = p.refKeyword.match(lines[i]);
        if (!m.hasMatch()) continue;
        if (const auto ref = firstReferenceIn(lines[i].mid(m.capturedEnd()))) return *ref;
        // An account line below the label is not searched, since its digits would pass for a
        // reference.
        if (i + 1 < lines.size() && !matches(p.accountLabel, lines[i + 1]))
            if (const auto ref = firstReferenceIn(lines[i + 1])) return *ref;
    }
    for (const QString& line : lines) {
        if (matches(p.accountLabel, line)) continue;
        auto it = p.longDigits.globalMatch(line);
        while (it.hasNext()) {
            const QString digits = it.next().captured();
            // Eleven digits starting with 01 have the shape of a mobile number, which the length
            // limits of longDigits let through.
            const bool mobileNumber = digits.size() == 11 && digits.startsWith(QStringLiteral("01"));
            if (!mobileNumber) return digits;
        }
    }
    return QString();
}

// Text on the label's own line is returned as it is. Only when there is none does the next line
// count, and then it must pass the tests below, as it may be an unrelated heading or field.
QString ReceiptParser::extractPurpose(const QString& text) {
    const Patterns& p = P();
    const QStringList lines = nonEmptyLines(normalizeDigits(text));
    const qsizetype at = firstMatching(lines, p.purposeLabel);
    if (at < 0) return QString();
    const QString rest = lines[at].mid(p.purposeLabel.match(lines[at]).capturedEnd()).trimmed();
    if (!rest.isEmpty()) return rest;
    if (at + 1 >= lines.size()) return QString();
    const QString& next = lines[at + 1];
    if (next == QStringLiteral(u"التزامات") || next.size() > 60) return QString();
    for (const QRegularExpression* stop : {&p.bankSection, &p.refKeyword, &p.amountKeyword, &p.partyStop})
        if (matches(*stop, next)) return QString();
    return next;
}

// Tries three layouts, from clearest to loosest: section headings, from/to labels, then a payment
// handle. The first that yields something decides, and results are not mixed between layouts.
ReceiptParties ReceiptParser::extractParties(const QString& text) {
    const Patterns& p = P();
    const QStringList lines = nonEmptyLines(normalizeDigits(text));

    const std::optional<QString> sender = named(lines, p.senderSection);
    const std::optional<QString> recipient = named(lines, p.recipientSection);
    // ReceiptParties lists the recipient first. Both members are QString, so swapping them here
    // would compile without a warning.
    if (sender || recipient) return {recipient.value_or(QString()), sender.value_or(QString())};

    const qsizetype a = firstMatching(lines, p.fromLabel);
    // When there is a from label, the to label is searched only below it, so the sender's lines
    // can end where the recipient's begin.
    const qsizetype b = firstMatching(lines, p.toLabel, a >= 0 ? a + 1 : 0);
    if (a >= 0 || b >= 0) {
        const QStringList senderParts =
            a >= 0 ? under(lines, a, b >= 0 ? b : lines.size(), p.fromLabel, 2) : QStringList();
        const QStringList recipientParts = b >= 0 ? under(lines, b, lines.size(), p.toLabel) : QStringList();
        // If the labels led to no usable text, control falls through to the handle search.
        if (!senderParts.isEmpty() || !recipientParts.isEmpty())
            return {recipientParts.join(kPartySeparator), senderParts.join(kPartySeparator)};
    }

    // The first handle is taken as the sender, and up to two parts from the lines after it as the
    // recipient.
    const qsizetype c = firstMatching(lines, p.handle);
    if (c < 0) return {};
    QStringList recipientParts;
    for (qsizetype i = c + 1; i < lines.size() && recipientParts.size() < 2; ++i) {
        const QString& line = lines[i];
        if (matches(p.partyNoise, line)) continue;
        if (endsParties(line)) break;
        if (const auto h = p.handle.match(line); h.hasMatch()) {
            recipientParts << h.captured();
        } else if (const auto m = p.mobile.match(line); m.hasMatch()) {
            // Like the handle above, only the matched number is kept, without the rest of its
            // line.
            recipientParts << m.captured();
        } else if (matches(p.latinName, line) && (line.contains(u'*') || line.size() >= 8)) {
            recipientParts << line;
        }
    }
    return {recipientParts.join(kPartySeparator), p.handle.match(lines[c]).captured()};
}

std::optional<double> ReceiptParser::parseAmount(const QString& text) { return TextParsing::parseAmount(text); }

}  // namespace tarvesk
