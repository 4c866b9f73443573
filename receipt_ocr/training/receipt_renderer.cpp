// Renders synthetic payment receipts for training and checking the receipt reader: Arabic and English
// rows, amounts in ASCII and Arabic-Indic digits, dates, reference numbers; then perspective, tilt,
// quarter and half turns, blur, noise and JPEG artefacts. Each image gets a JSON file with the text
// boxes (corners in the text's own reading frame: top-left, top-right, bottom-right, bottom-left), their
// text in logical and in visual order, and the amount, date and reference the receipt carries.
//
//   receipt_renderer --out DIR --seed N --count N [--first N] [--turn-share F] [--flip-share F]
//                    [--size WxH] [--rows N] [--digit-rows N]
//                    [--varied [--mono-font FILE...] [--mono-text] [--words] [--spacing] [--forms] [--rules]
//                    [--prefixes] [--indic-dates]]
//                    --font FILE...
//
// --digit-rows adds up to N rows dense in numbers (amounts ending ".00", long references, both digit
// scripts): the shapes a recogniser confuses inside numbers ("0" and "٥", the point and "٠") are told
// apart only by their neighbours, so training shows them in many numbers. Without it the output of a
// seed stays the same.
//
// --varied draws each receipt in one of several looks (printed paper, a till roll in a fixed-width
// face, a ruled bank slip, a light or a dark phone screen, some left as screenshots), with rows in
// light-on-dark bands, more labels and date forms, hard cast shadows, glare and JPEG 50-85; each
// piece of text takes a face that has its script, so that no system face slips in.
//
// --words (with --varied) adds rows of the words receipts commonly carry besides their fields, references
// with prefixes of any letters, and more ways of writing the currency ("E£", "L.E."), so that letters are
// read in many words rather than in a few labels. Without it the output of a seed stays the same.
// --spacing (with --varied) sets a share of the Latin pieces wider or tighter than their face does, as
// apps and typewriter faces do: a wide gap between letters is no space.
// --forms (with --varied) writes dates and amounts in more of the ways receipts write them: Arabic-Indic
// digits with hyphens, slashes and both separators, month names short, long and in capitals, currency
// words before or after; and adds rows of them. Without it the output of a seed stays the same.
// --mono-text (with --varied) draws the till rolls' pieces in their fixed-width face wherever it has the
// script (without it they take the receipt's other faces, as in the sets the first models learnt from),
// and a share of the other looks' Latin pieces in a fixed-width face, as apps and slips set codes.
//
// --rules (with --varied) draws twice as many rules on till rolls and paper, most of their dashes and dots
// as coarse as printers make them, anywhere between two rows: a detector that took a rule close under a
// row for part of it cuts the row's strip twice as tall as its ink. Without it the output of a seed stays
// the same.
//
// --prefixes (with --varied) gives a share of the references the capital prefixes invoices, orders and tills
// print ("INV", "ORD", "TXN", "RCPT", ...), and a few of their fragments: in faces it never saw, the recogniser
// read "INV" as "١NV" or "INv", having seen those capitals together only in labels. Without it the output of a
// seed stays the same.
//
// --indic-dates (with --varied) adds rows of dates in Arabic-Indic digits to Arabic receipts, and draws every
// number in those digits in the receipt's Arabic face, as Arabic apps and printers do, with a share of the
// hyphens narrower than the face draws them: in a Naskh face the hyphen is a short stroke that a blur makes
// hard to tell from the zero's dot, and the recogniser, having seen those dates only in Latin faces' long
// hyphens, read it as "٠". Without it the output of a seed stays the same.
//
// Every segment names the face it is drawn in ("face").

#include "receipt_ocr/text_recognition.h"
#include "receipt_ocr/training/drawn_order.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <random>
#include <string_view>

namespace {

using tarvesk::drawnOrder;
using tarvesk::layOutOneLine;
using tarvesk::pieceDirection;
using tarvesk::TextRecognition;

class Random {
public:
    explicit Random(quint64 seed)
        : engine_(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine_); }
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(engine_); }
    bool chance(double p) { return uniform(0, 1) < p; }
    double normal(double sigma) { return std::normal_distribution<double>(0, sigma)(engine_); }
    template <typename T>
    const T& pick(const QList<T>& list) {
        return list[integer(0, int(list.size()) - 1)];
    }
    QString pick(std::initializer_list<const char16_t*> list) {
        return QString::fromUtf16(*(list.begin() + integer(0, int(list.size()) - 1)));
    }

private:
    std::mt19937_64 engine_;
};

QString arabicDigits(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= u'0' && c <= u'9')
            c = QChar(0x0660 + (c.unicode() - u'0'));
        else if (c == u',')
            c = QChar(0x066C);
        else if (c == u'.')
            c = QChar(0x066B);
    }
    return out;
}

QString grouped(qint64 whole) {
    QString digits = QString::number(whole);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
    return digits;
}

struct Segment {
    QString text;
    bool bold = false;
    std::array<QPointF, 4> quad;  // paper pixels, reading frame
    QString face;                 // the family it is drawn in
};

// One receipt row: a label and a value at opposite sides, one piece alone, or a centred heading.
struct Row {
    QString label;
    QString value;
    bool centred = false;
    bool bold = false;
};

struct Receipt {
    bool arabic = true;
    QList<Row> rows;
    double amount = 0;
    QDate date;
    QString reference;
};

const QStringList kArabicNames = {u"أحمد محمد علي"_qs,
                                  u"محمود حسن"_qs,
                                  u"شركة النور للتجارة"_qs,
                                  u"مصطفى إبراهيم"_qs,
                                  u"سارة عبد الله"_qs,
                                  u"خالد يوسف"_qs,
                                  u"فاطمة السيد"_qs,
                                  u"مؤسسة الأمل"_qs,
                                  u"عمر فاروق"_qs,
                                  u"هدى منصور"_qs,
                                  u"ياسر عبد الرحمن"_qs,
                                  u"نادية كمال"_qs,
                                  u"شركة الفجر للمقاولات"_qs,
                                  u"طارق زكي"_qs,
                                  u"منى صبري"_qs,
                                  u"إسلام رضا"_qs,
                                  u"مكتب الشروق"_qs,
                                  u"وليد ثابت"_qs,
                                  u"ضياء ظافر"_qs,
                                  u"غادة خليل"_qs};
const QStringList kLatinNames = {
    u"Ahmed Mohamed"_qs,  u"SHOP ONE"_qs,      u"Nour Trading Co"_qs, u"Mostafa Ibrahim"_qs, u"Sara Abdallah"_qs,
    u"KHALED YOUSSEF"_qs, u"Omar Farouk"_qs,   u"Hoda Mansour"_qs,    u"Delta Supplies"_qs,  u"Walid Sabet"_qs,
    u"Zeinab Qassem"_qs,  u"JAVED EXPORTS"_qs, u"Vivian George"_qs,   u"Fathy Wahba"_qs};
const QStringList kArabicBanks = {u"البنك الأهلي المصري"_qs,  u"بنك مصر"_qs,     u"بنك القاهرة"_qs,
                                  u"البنك التجاري الدولي"_qs, u"فودافون كاش"_qs, u"انستا باي"_qs,
                                  u"محفظة اتصالات"_qs,        u"أورانج كاش"_qs,  u"بنك الإسكندرية"_qs};
const QStringList kLatinBanks = {u"InstaPay"_qs,  u"National Bank of Egypt"_qs, u"Banque Misr"_qs,
                                 u"CIB Egypt"_qs, u"Vodafone Cash"_qs,          u"QNB Alahli"_qs,
                                 u"Fawry"_qs};
const QStringList kArabicTitles = {u"إيصال تحويل"_qs, u"تحويل لحظي"_qs,     u"تمت العملية بنجاح"_qs,
                                   u"إشعار خصم"_qs,   u"تفاصيل العملية"_qs, u"إيصال دفع"_qs};
const QStringList kLatinTitles = {u"Transfer Receipt"_qs, u"Transaction Successful"_qs, u"Payment Receipt"_qs,
                                  u"Debit Advice"_qs, u"Transfer Details"_qs};
const QStringList kPurposes = {u"إيجار"_qs,  u"مصاريف تشغيل"_qs, u"توريد خامات"_qs, u"صيانة"_qs,   u"نقل بضائع"_qs,
                               u"كهرباء"_qs, u"رواتب"_qs,        u"قطع غيار"_qs,    u"أجرة شحن"_qs};
const QStringList kArabicFooters = {u"شكرا لاستخدامكم خدماتنا"_qs, u"احتفظ بهذا الإيصال"_qs,
                                    u"للاستفسار اتصل على 19623"_qs, u"هذا الإيصال لا يحتاج إلى توقيع"_qs};
const QStringList kLatinFooters = {u"Thank you for banking with us"_qs, u"Keep this receipt"_qs,
                                   u"Customer service 19623"_qs, u"Powered by Fawry"_qs};
const QStringList kArabicItems = {u"توريد أكياس"_qs, u"نقل داخلي"_qs,   u"وجبات عمال"_qs,  u"أدوات نظافة"_qs,
                                  u"زيت ماكينات"_qs, u"خيوط تعبئة"_qs,  u"كرتون مقوى"_qs,  u"بنزين سيارة"_qs,
                                  u"مياه شرب"_qs,    u"أحبار طابعة"_qs, u"صيانة ميزان"_qs, u"غاز طهي"_qs};
const QStringList kLatinItems = {u"Packing bags"_qs, u"Cleaning kit"_qs, u"Machine oil"_qs,
                                 u"Water"_qs,        u"Printer ink"_qs,  u"Cartons"_qs,
                                 u"Fuel"_qs,         u"Labels"_qs,       u"Gloves"_qs};

QString randomLetters(Random& r, bool arabic) {
    static const QString arabicLetters = u"ءآأؤإئابةتثجحخدذرزسشصضطظعغفقكلمنهوىي"_qs;
    static const QString latinLetters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_qs;
    const QString& set = arabic ? arabicLetters : latinLetters;
    QString word;
    const int n = r.integer(2, 7);
    for (int i = 0; i < n; ++i) word += set[r.integer(0, int(set.size()) - 1)];
    return word;
}

// An amount with its currency before or after, in either digit script: the Arabic-Indic separators
// "٬" and "٫" are the marks most often lost or read as a zero.
QString formAmount(Random& r, const QString& number, bool arabic, bool* arabicDigitsUsed) {
    const bool indic = arabic && r.chance(0.6);
    *arabicDigitsUsed = indic;
    const QString currency = arabic && r.chance(0.6)
                                 ? r.pick({u"جنيه", u"ج.م", u"جنيها", u"جنيهًا", u"جنيه مصري", u"ج. م"})
                                 : r.pick({u"EGP", u"LE", u"L.E.", u"E£", u"EGP"});
    const QString value = indic ? arabicDigits(number) : number;
    return r.chance(0.6) ? value + u' ' + currency : currency + (r.chance(0.8) ? u" "_qs : QString()) + value;
}

QString amountText(Random& r, double amount, bool arabic, bool* arabicDigitsUsed, bool words = false,
                   bool forms = false) {
    const qint64 whole = static_cast<qint64>(amount);
    const int cents = static_cast<int>(std::lround((amount - whole) * 100));
    QString number = r.chance(0.8) ? grouped(whole) : QString::number(whole);
    if (cents != 0 || r.chance(0.75)) number += u'.' + QStringLiteral("%1").arg(cents, 2, 10, QChar(u'0'));
    if (forms && r.chance(0.6)) return formAmount(r, number, arabic, arabicDigitsUsed);
    if (words && r.chance(0.3)) {
        *arabicDigitsUsed = false;
        switch (r.integer(0, 4)) {
        case 0: return u"E£ "_qs + number;
        case 1: return number + u" E£"_qs;
        case 2: return u"L.E. "_qs + number;
        case 3: return arabic ? number + u" جنيه مصري"_qs : number + u" L.E"_qs;
        default: return (arabic && r.chance(0.5) ? u"ج.م "_qs : u"EGP"_qs) + number;
        }
    }
    const bool indic = arabic && r.chance(0.35);
    *arabicDigitsUsed = indic;
    if (indic) return arabicDigits(number) + u' ' + r.pick({u"جنيه", u"ج.م", u"جنيها"});
    if (arabic && r.chance(0.3)) return number + u' ' + r.pick({u"جنيه", u"ج.م"});
    return r.chance(0.5) ? number + u" EGP"_qs : (r.chance(0.5) ? u"EGP "_qs + number : number + u" LE"_qs);
}

const QStringList kMonths = {u"January"_qs,   u"February"_qs, u"March"_qs,    u"April"_qs,
                             u"May"_qs,       u"June"_qs,     u"July"_qs,     u"August"_qs,
                             u"September"_qs, u"October"_qs,  u"November"_qs, u"December"_qs};

// A date in one of the many forms receipts print: numbers with any separator in either digit script
// (a hyphen between Arabic-Indic digits is read as a zero unless training shows it), or a month name.
QString formDate(Random& r, const QDate& d, bool arabic) {
    if (r.chance(0.35)) {
        QString month = kMonths[d.month() - 1];
        if (r.chance(0.7)) month.truncate(3);
        if (r.chance(0.3)) month = month.toUpper();
        const QString day =
            r.chance(0.5) ? QString::number(d.day()) : QStringLiteral("%1").arg(d.day(), 2, 10, QChar(u'0'));
        const QString year = QString::number(d.year());
        switch (r.integer(0, 2)) {
        case 0: return day + u' ' + month + u' ' + year;
        case 1: return month + u' ' + day + u", "_qs + year;
        default: return day + u'-' + month + u'-' + year;
        }
    }
    const QString text =
        d.toString(r.pick({u"dd-MM-yyyy", u"yyyy-MM-dd", u"dd/MM/yyyy", u"yyyy/MM/dd", u"d-M-yyyy", u"d/M/yyyy"}));
    return arabic && r.chance(0.6) ? arabicDigits(text) : text;
}

QString dateText(Random& r, const QDate& d, bool arabic, bool varied, bool forms = false) {
    if (forms && r.chance(0.6)) return formDate(r, d, arabic);
    if (varied && r.chance(0.35)) {
        const QString text = d.toString(r.pick({u"dd-MM-yyyy", u"yyyy/MM/dd", u"d-M-yyyy", u"dd/MM/yy", u"dd.MM.yyyy"}));
        return arabic && r.chance(0.3) ? arabicDigits(text) : text;
    }
    const int style = r.integer(0, arabic ? 4 : 3);
    switch (style) {
    case 0: return d.toString(u"dd/MM/yyyy"_qs);
    case 1: return d.toString(u"yyyy-MM-dd"_qs);
    case 2: return d.toString(u"d/M/yyyy"_qs);
    case 3: {
        static const QStringList months = {u"Jan"_qs, u"Feb"_qs, u"Mar"_qs, u"Apr"_qs, u"May"_qs, u"Jun"_qs,
                                           u"Jul"_qs, u"Aug"_qs, u"Sep"_qs, u"Oct"_qs, u"Nov"_qs, u"Dec"_qs};
        return QString::number(d.day()) + u' ' + months[d.month() - 1] + u' ' + QString::number(d.year());
    }
    default: return arabicDigits(d.toString(u"dd/MM/yyyy"_qs));
    }
}

QString referenceText(Random& r, bool words = false, bool prefixes = false) {
    if (prefixes && r.chance(0.45)) {  // the prefixes invoices, orders and tills print, in capitals
        QString digits;
        for (int i = r.integer(6, 11); i > 0; --i) digits += QChar(u'0' + r.integer(0, 9));
        return r.pick({u"INV", u"INV", u"INV", u"ORD", u"TXN", u"RCPT", u"PO", u"BILL", u"IN", u"NV"}) +
               r.pick({u"", u"", u"", u"-", u"#"}) + digits;
    }
    if (words && r.chance(0.4)) {  // any letters before the digits, sometimes set apart
        QString prefix;
        for (int i = r.integer(1, 4); i > 0; --i) prefix += QChar(u'A' + r.integer(0, 25));
        QString digits;
        for (int i = r.integer(6, 12); i > 0; --i) digits += QChar(u'0' + r.integer(0, 9));
        return prefix + r.pick({u"", u"", u"", u"-", u"#"}) + digits;
    }
    QString digits;
    const int n = r.integer(9, 12);
    for (int i = 0; i < n; ++i) digits += QChar(u'0' + r.integer(i == 0 ? 1 : 0, 9));
    switch (r.integer(0, 2)) {
    case 0: return u"FT"_qs + digits;
    case 1: return digits;
    default: return r.pick({u"TRX", u"REF", u"IP"}) + digits.left(8);
    }
}

QString mobileText(Random& r) {
    QString m = u"01"_qs + QChar(u'0' + r.pick(QList<int>{0, 1, 2, 5}));
    for (int i = 0; i < 8; ++i) m += QChar(u'0' + r.integer(0, 9));
    return m;
}

// Digits drawn with zeros and fives favoured, the ones a recogniser mixes up with their other script.
QString denseDigits(Random& r, int n) {
    QString digits;
    for (int i = 0; i < n; ++i) {
        const double t = r.uniform(0, 1);
        const int d = t < 0.3 ? 0 : (t < 0.45 ? 5 : r.integer(0, 9));
        digits += QChar(u'0' + (i == 0 && d == 0 ? 1 : d));
    }
    return digits;
}

QString denseAmount(Random& r, bool indic) {
    QString whole = denseDigits(r, r.integer(1, 7));
    if (r.chance(0.7))
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u',');
    const QString cents = r.chance(0.6) ? u"00"_qs : denseDigits(r, 2).replace(0, 1, QChar(u'0' + r.integer(0, 9)));
    const QString number = r.chance(0.9) ? whole + u'.' + cents : whole;
    return indic ? arabicDigits(number) : number;
}

// One row dense in numbers: an amount or a long number, labelled or alone, in either digit script.
Row denseRow(Random& r, bool arabic) {
    const bool indic = arabic && r.chance(0.4);
    QString number;
    switch (r.integer(0, 3)) {
    case 0:
    case 1: {
        number = denseAmount(r, indic);
        if (indic)
            number += u' ' + r.pick({u"جنيه", u"ج.م"});
        else if (r.chance(0.6))
            number = r.chance(0.5) ? number + r.pick({u" EGP", u" LE", u" جنيه"}) : u"EGP "_qs + number;
        break;
    }
    case 2: {
        const QString digits = denseDigits(r, r.integer(8, 20));
        number = indic ? arabicDigits(digits) : (r.chance(0.3) ? r.pick({u"FT", u"TRX", u"REF"}) + digits : digits);
        break;
    }
    default: {
        const QString digits = denseAmount(r, false) + u" / "_qs + denseAmount(r, false);
        number = indic ? arabicDigits(digits) : digits;
    }
    }
    if (r.chance(0.3)) return {number, r.chance(0.5) ? denseAmount(r, indic) : QString(), false, r.chance(0.15)};
    const QString label = arabic ? r.pick({u"الرسوم", u"الإجمالي", u"المبلغ", u"الرصيد", u"رقم العملية", u"الخصم"})
                                 : r.pick({u"Fee", u"Total", u"Amount", u"Balance", u"Ref", u"Discount"});
    return {label, number, false, r.chance(0.15)};
}

// Words receipts carry besides their fields: shops, staff, cards, taxes, addresses, notes.
const QStringList kLatinWords = {
    u"Merchant"_qs, u"Cashier"_qs, u"Branch"_qs, u"Terminal ID"_qs, u"Card No"_qs, u"Approved"_qs,
    u"Approval Code"_qs, u"Available Balance"_qs, u"Customer"_qs, u"Invoice"_qs, u"Invoice No"_qs,
    u"Receipt No"_qs, u"Payment Method"_qs, u"Paid"_qs, u"Change"_qs, u"Cash"_qs, u"Subtotal"_qs,
    u"Sub Total"_qs, u"VAT 14%"_qs, u"Tax"_qs, u"Tax Invoice"_qs, u"Service Charge"_qs, u"Qty"_qs,
    u"Unit Price"_qs, u"Price"_qs, u"Items"_qs, u"Order ID"_qs, u"Account Holder"_qs, u"Sender"_qs,
    u"Receiver"_qs, u"Beneficiary"_qs, u"Beneficiary Name"_qs, u"Wallet No"_qs, u"Transfer To"_qs,
    u"Transfer From"_qs, u"Fees"_qs, u"Net Amount"_qs, u"Grand Total"_qs, u"Pending"_qs, u"Declined"_qs,
    u"Confirmed"_qs, u"Description"_qs, u"Notes"_qs, u"Remarks"_qs, u"Location"_qs, u"Address"_qs,
    u"Nasr City, Cairo"_qs, u"Dokki, Giza"_qs, u"Smouha, Alexandria"_qs, u"Mansoura"_qs, u"Tanta"_qs,
    u"El Tahrir Street"_qs, u"Tel"_qs, u"Hotline"_qs, u"Mobile Number"_qs, u"Email"_qs,
    u"www.example.com.eg"_qs, u"Thank you for your visit"_qs, u"Please keep this receipt"_qs,
    u"Customer care"_qs, u"Issued by"_qs, u"Customer Copy"_qs, u"Merchant Copy"_qs, u"Signature"_qs,
    u"Batch No"_qs, u"Trace No"_qs, u"RRN"_qs, u"Auth Code"_qs, u"POS Sale"_qs, u"Visa"_qs,
    u"Mastercard"_qs, u"Debit Card"_qs, u"Credit"_qs, u"Refund"_qs, u"Void"_qs, u"Settlement"_qs,
    u"Pharmacy"_qs, u"Supermarket"_qs, u"Bakery"_qs, u"Restaurant"_qs, u"Coffee Shop"_qs, u"Fuel Station"_qs,
    u"Motors"_qs, u"Logistics"_qs, u"Services"_qs, u"Store"_qs, u"Company"_qs, u"Online Payment"_qs,
    u"Mobile Wallet"_qs, u"Bill Payment"_qs, u"Electricity Bill"_qs, u"Water Bill"_qs, u"Internet"_qs,
    u"Top Up"_qs, u"Delivery"_qs, u"Takeaway"_qs, u"Table"_qs, u"Guests"_qs, u"Waiter"_qs, u"Rounding"_qs,
    u"Loyalty Points"_qs, u"Member"_qs, u"Offer"_qs, u"Total Due"_qs, u"Amount Due"_qs, u"Due Date"_qs,
    u"Period"_qs, u"Meter No"_qs, u"Reading"_qs, u"Units"_qs, u"Weight"_qs, u"Kg"_qs, u"Driver"_qs,
    u"Vehicle"_qs, u"Plate No"_qs, u"Shift"_qs, u"Operator"_qs, u"Welcome"_qs, u"Goodbye"_qs};
const QStringList kArabicWords = {
    u"التاجر"_qs, u"الكاشير"_qs, u"الفرع"_qs, u"رقم الطرفية"_qs, u"رقم البطاقة"_qs, u"رقم الموافقة"_qs,
    u"الرصيد المتاح"_qs, u"العميل"_qs, u"خدمة العملاء"_qs, u"فاتورة"_qs, u"رقم الإيصال"_qs, u"طريقة الدفع"_qs,
    u"المدفوع"_qs, u"الباقي"_qs, u"نقدا"_qs, u"الإجمالي الفرعي"_qs, u"ضريبة القيمة المضافة"_qs, u"الضريبة"_qs,
    u"فاتورة ضريبية"_qs, u"رسوم الخدمة"_qs, u"الكمية"_qs, u"سعر الوحدة"_qs, u"السعر"_qs, u"الصنف"_qs,
    u"رقم الطلب"_qs, u"صاحب الحساب"_qs, u"المرسل"_qs, u"المستلم"_qs, u"المستفيد"_qs, u"اسم المستفيد"_qs,
    u"رقم المحفظة"_qs, u"تحويل إلى"_qs, u"تحويل من"_qs, u"صافي المبلغ"_qs, u"الإجمالي الكلي"_qs,
    u"قيد الانتظار"_qs, u"مرفوضة"_qs, u"مؤكدة"_qs, u"الوصف"_qs, u"ملاحظات"_qs, u"العنوان"_qs,
    u"مدينة نصر، القاهرة"_qs, u"الدقي، الجيزة"_qs, u"سموحة، الإسكندرية"_qs, u"المنصورة"_qs, u"طنطا"_qs,
    u"شارع التحرير"_qs, u"هاتف"_qs, u"الخط الساخن"_qs, u"البريد الإلكتروني"_qs, u"شكرا لزيارتكم"_qs,
    u"يرجى الاحتفاظ بالإيصال"_qs, u"صادر من"_qs, u"نسخة العميل"_qs, u"نسخة التاجر"_qs, u"التوقيع"_qs,
    u"مبيعات"_qs, u"استرداد"_qs, u"إلغاء"_qs, u"صيدلية"_qs, u"سوبر ماركت"_qs, u"مخبز"_qs, u"مطعم"_qs,
    u"مقهى"_qs, u"محطة وقود"_qs, u"شركة"_qs, u"للتجارة والتوريدات"_qs, u"ش.م.م"_qs, u"دفع إلكتروني"_qs,
    u"محفظة إلكترونية"_qs, u"سداد فاتورة"_qs, u"فاتورة الكهرباء"_qs, u"فاتورة المياه"_qs, u"إنترنت"_qs,
    u"شحن رصيد"_qs, u"توصيل"_qs, u"تيك أواي"_qs, u"طاولة"_qs, u"عدد الأفراد"_qs, u"النقاط"_qs, u"عضوية"_qs,
    u"عرض خاص"_qs, u"المستحق"_qs, u"تاريخ الاستحقاق"_qs, u"الفترة"_qs, u"رقم العداد"_qs, u"القراءة"_qs,
    u"الوزن"_qs, u"كجم"_qs, u"السائق"_qs, u"رقم اللوحة"_qs, u"الوردية"_qs, u"مرحبا بكم"_qs, u"مع السلامة"_qs,
    u"تم الدفع"_qs, u"جنيه مصري"_qs, u"قرش"_qs, u"فقط لا غير"_qs};

// A row of those words: a word alone, a word and a value, or two words.
Row wordRow(Random& r, bool arabic, bool prefixes) {
    const bool ar = arabic && r.chance(0.8);
    const QString label = ar ? r.pick(kArabicWords) : r.pick(kLatinWords);
    bool unused = false;
    switch (r.integer(0, 4)) {
    case 0: return {label, {}, r.chance(0.3), r.chance(0.2)};
    case 1: return {label, ar && r.chance(0.5) ? r.pick(kArabicWords) : r.pick(kLatinWords)};
    case 2: return {label, ar && r.chance(0.6) ? r.pick(kArabicNames) : r.pick(kLatinNames)};
    case 3: {
        const double amount = r.integer(1, 99999) + (r.chance(0.5) ? r.integer(1, 99) / 100.0 : 0);
        return {label, amountText(r, amount, ar, &unused, true)};
    }
    default: return {label, referenceText(r, true, prefixes)};
    }
}

// A row of a date or an amount under one of the labels receipts give them.
Row formRow(Random& r, bool arabic) {
    const bool ar = arabic && r.chance(0.8);
    bool unused = false;
    const QDate date = QDate(2024, 1, 1).addDays(r.integer(0, 1100));
    if (r.chance(0.5))
        return {ar ? r.pick({u"التاريخ", u"تاريخ العملية", u"تاريخ التحويل", u"تاريخ الإصدار", u"تاريخ الاستحقاق"})
                   : r.pick({u"Date", u"Transaction Date", u"DATE", u"Issue Date", u"Due Date", u"Value Date"}),
                formDate(r, date, ar)};
    const qint64 whole = std::llround(std::pow(10.0, r.uniform(0, 5.5)));
    QString number = r.chance(0.85) ? grouped(whole) : QString::number(whole);
    if (r.chance(0.75)) number += u'.' + QStringLiteral("%1").arg(r.integer(0, 99), 2, 10, QChar(u'0'));
    return {ar ? r.pick({u"المبلغ", u"الإجمالي", u"قيمة التحويل", u"إجمالي المبلغ", u"الرصيد", u"المدفوع"})
               : r.pick({u"Amount", u"Total", u"Total Amount", u"Balance", u"Paid", u"TOTAL"}),
            formAmount(r, number, ar, &unused)};
}

// A row of a date in Arabic-Indic digits, most often joined by hyphens, under an Arabic label.
Row indicDateRow(Random& r) {
    const QDate date = QDate(2024, 1, 1).addDays(r.integer(0, 1100));
    const QString format =
        r.pick({u"dd-MM-yyyy", u"dd-MM-yyyy", u"yyyy-MM-dd", u"d-M-yyyy", u"yyyy-M-d", u"dd/MM/yyyy", u"yyyy/MM/dd"});
    return {r.pick({u"التاريخ", u"تاريخ العملية", u"تاريخ التحويل", u"تاريخ الإصدار", u"تاريخ الاستحقاق"}),
            arabicDigits(date.toString(format))};
}

// What the --varied receipts carry beyond the plain ones, as asked on the command line.
struct Variety {
    bool words = false;       // --words
    bool spacing = false;     // --spacing
    bool forms = false;       // --forms
    bool rules = false;       // --rules
    bool prefixes = false;    // --prefixes
    bool indicDates = false;  // --indic-dates
};

Receipt makeReceipt(Random& r, int extraRows, int digitRows, bool varied, const Variety& variety) {
    const bool words = variety.words, forms = variety.forms, prefixes = variety.prefixes;
    Receipt receipt;
    receipt.arabic = r.chance(0.7);
    const bool ar = receipt.arabic;
    const double magnitude = std::pow(10.0, r.uniform(1, 4.7));
    receipt.amount = r.chance(0.6) ? std::round(magnitude) : std::round(magnitude * 100) / 100;
    if (receipt.amount < 1) receipt.amount = 5;
    receipt.date = QDate(2024, 1, 1).addDays(r.integer(0, 700));
    receipt.reference = referenceText(r, words, prefixes);

    QList<Row>& rows = receipt.rows;
    const auto add = [&](const QString& label, const QString& value) { rows.append({label, value}); };
    rows.append({ar ? r.pick(kArabicBanks) : r.pick(kLatinBanks), {}, true, true});
    rows.append({ar ? r.pick(kArabicTitles) : r.pick(kLatinTitles), {}, true, r.chance(0.5)});
    if (r.chance(0.4))
        add(ar ? u"الحالة"_qs : u"Status"_qs,
            ar ? r.pick({u"ناجحة", u"مكتملة", u"تمت"}) : r.pick({u"Successful", u"Completed"}));
    bool indic = false;
    const QString amount = amountText(r, receipt.amount, ar, &indic, words, forms);
    if (varied)
        add(ar ? r.pick({u"المبلغ", u"مبلغ التحويل", u"القيمة", u"الإجمالي", u"إجمالي المبلغ", u"المبلغ المحول",
                         u"المبلغ المدفوع"})
               : r.pick({u"Amount", u"Transfer Amount", u"Amount Paid", u"Total", u"TOTAL", u"Total Amount",
                         u"Amount (EGP)", u"AMOUNT"}),
            amount);
    else
        add(ar ? r.pick({u"المبلغ", u"مبلغ التحويل", u"القيمة"})
               : r.pick({u"Amount", u"Transfer Amount", u"Amount Paid"}),
            amount);
    if (ar && r.chance(0.3)) {
        const double fee = r.pick(QList<double>{1, 2.5, 5, 10, 15});
        add(u"الرسوم"_qs, fee == 1 && r.chance(0.3) ? u"1 جنيه"_qs : amountText(r, fee, ar, &indic));
        add(u"الإجمالي"_qs, amountText(r, receipt.amount + fee, ar, &indic));
    }
    const QString date = dateText(r, receipt.date, ar, varied, forms);
    add(ar ? r.pick({u"التاريخ", u"تاريخ العملية"}) : r.pick({u"Date", u"Transaction Date"}), date);
    if (r.chance(0.6)) {
        const QString time = QStringLiteral("%1:%2").arg(r.integer(1, 12)).arg(r.integer(0, 59), 2, 10, QChar(u'0'));
        add(ar ? u"الوقت"_qs : u"Time"_qs,
            ar && r.chance(0.5) ? time + u" م"_qs : time + (r.chance(0.5) ? u" PM"_qs : u" AM"_qs));
    }
    if (varied)
        add(ar ? r.pick({u"الرقم المرجعي", u"رقم العملية", u"رقم المرجع", u"رقم الفاتورة", u"رقم المعاملة",
                         u"رقم الحوالة"})
               : r.pick({u"Reference No", u"Transaction ID", u"Ref No", u"Invoice #", u"Reference #", u"Ref. No.",
                         u"TRX Ref"}),
            receipt.reference);
    else
        add(ar ? r.pick({u"الرقم المرجعي", u"رقم العملية", u"رقم المرجع"})
               : r.pick({u"Reference No", u"Transaction ID", u"Ref No"}),
            receipt.reference);
    if (r.chance(0.7))
        add(ar ? u"من"_qs : u"From"_qs, ar && r.chance(0.7) ? r.pick(kArabicNames) : r.pick(kLatinNames));
    if (r.chance(0.7)) add(ar ? u"إلى"_qs : u"To"_qs, ar && r.chance(0.7) ? r.pick(kArabicNames) : r.pick(kLatinNames));
    if (r.chance(0.4)) add(ar ? u"رقم الموبايل"_qs : u"Mobile"_qs, mobileText(r));
    if (r.chance(0.3)) add(ar ? u"رقم الحساب"_qs : u"Account"_qs, u"****"_qs + QString::number(r.integer(1000, 9999)));
    if (r.chance(0.4))
        add(ar ? u"الغرض"_qs : u"Purpose"_qs, ar ? r.pick(kPurposes) : r.pick({u"Rent", u"Supplies", u"Transport"}));
    for (int i = 0; i < extraRows; ++i) {
        const double price = r.integer(5, 900) + (r.chance(0.5) ? 0.5 : 0);
        bool unused = false;
        QString item = ar ? r.pick(kArabicItems) : r.pick(kLatinItems);
        if (r.chance(0.25)) item += u' ' + randomLetters(r, ar);
        add(item, r.chance(0.5) ? amountText(r, price, ar, &unused) : QString::number(r.integer(1, 40)));
    }
    if (digitRows > 0)
        for (int i = r.integer(1, digitRows); i > 0; --i) rows.append(denseRow(r, ar));
    if (words)
        for (int i = r.integer(1, 5); i > 0; --i) rows.append(wordRow(r, ar, prefixes));
    if (forms)
        for (int i = r.integer(1, 4); i > 0; --i) rows.append(formRow(r, ar));
    if (variety.indicDates && ar)
        for (int i = r.integer(3, 7); i > 0; --i) rows.append(indicDateRow(r));
    // Random letter runs so that every letter is seen, not only those of the words above.
    if (r.chance(0.5))
        rows.append(
            {randomLetters(r, ar) + u' ' + randomLetters(r, ar), randomLetters(r, r.chance(0.5)), false, false});
    rows.append({ar ? r.pick(kArabicFooters) : r.pick(kLatinFooters), {}, true, false});
    return receipt;
}

// A value of two Latin words, or of numbers joined by a hyphen, is never joined to an Arabic label: so the
// receipts were drawn when their labels took such pieces in the wrong order, and so a seed still draws them.
bool standsApart(const Row& row) {
    static const QRegularExpression apart(
        QStringLiteral("[A-Za-z][^\\p{Arabic}]*\\s+[A-Za-z]|[0-9\\x{0660}-\\x{0669}]-[0-9\\x{0660}-\\x{0669}]"));
    return TextRecognition::hasArabic(row.label) && apart.match(row.value).hasMatch();
}

struct Ink {
    QImage image;
    QRect box;  // tight box of the drawn pixels inside image
};

// Draws one piece of text with its own direction into a transparent image and finds its ink; FORMATS
// change the look of some of its characters.
Ink drawPiece(const QString& text, const QFont& font, const QColor& colour,
              const QList<QTextLayout::FormatRange>& formats = {}) {
    QTextLayout layout(text, font);
    layout.setFormats(formats);
    const QTextLine line = layOutOneLine(layout, pieceDirection(text));
    const double width = line.naturalTextWidth();
    const int pad = int(font.pixelSize());
    QImage image(int(width) + 2 * pad, int(line.height()) + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(colour);
        // A right-to-left line is laid out against the right end of its (huge) width.
        layout.draw(&p, QPointF(pad - line.naturalTextRect().left(), pad));
    }
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) > 40)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return {image, x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1))};
}

struct Page {
    QImage image;
    QList<Segment> segments;
    QString text;  // logical rows, label and value joined as the reader joins them
};

Page renderPaper(Random& r, const Receipt& receipt, const QStringList& families, int paperWidth) {
    const QString family = r.pick(families);
    const int size = r.integer(std::max(14, paperWidth / 34), std::max(18, paperWidth / 20));
    const double spacing = r.uniform(1.5, 2.3);
    const QColor ink = r.chance(0.8) ? QColor::fromHsv(0, 0, r.integer(0, 70))
                                     : QColor::fromHsv(220, r.integer(80, 200), r.integer(60, 130));
    const int margin = r.integer(size, 3 * size);
    const int height = int(margin * 2 + receipt.rows.size() * size * spacing + size);
    const int paperTone = r.integer(215, 255);
    QImage paper(paperWidth, height, QImage::Format_RGB32);
    paper.fill(QColor::fromHsv(r.integer(20, 60), r.integer(0, 25), paperTone));
    Page page;
    QPainter p(&paper);
    double y = margin;
    QStringList lines;
    for (const Row& row : receipt.rows) {
        QFont font(family);
        font.setPixelSize(row.centred && row.bold ? int(size * 1.25) : size);
        font.setBold(row.bold || r.chance(0.1));
        QList<QString> pieces;
        const bool split = !row.value.isEmpty() && (standsApart(row) || r.chance(0.8));
        if (row.value.isEmpty())
            pieces = {row.label};
        else if (split)
            pieces = {row.label, row.value};
        else
            pieces = {row.label + (r.chance(0.5) ? u": "_qs : u" "_qs) + row.value};
        QList<Ink> inks;
        int total = 0;
        for (const QString& piece : pieces) {
            inks.append(drawPiece(piece, font, ink));
            total += inks.back().box.width();
        }
        if (total + size * 2 > paperWidth - 2 * margin) {
            y += size * spacing;
            continue;
        }
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const Ink& piece = inks[i];
            if (piece.box.isNull()) continue;
            // Labels sit at the reading start (right for Arabic receipts), values at the other end.
            double left;
            if (row.centred || pieces.size() == 1) {
                left = row.centred ? (paperWidth - piece.box.width()) / 2.0
                                   : (receipt.arabic ? paperWidth - margin - piece.box.width() : margin);
            } else {
                const bool atStart = i == 0;
                left = (atStart == receipt.arabic) ? paperWidth - margin - piece.box.width() : margin;
            }
            const double top = y + r.uniform(-1, 1);
            p.drawImage(QPointF(left - piece.box.left(), top - piece.box.top()), piece.image);
            const double padX = size * r.uniform(0.15, 0.35), padY = size * r.uniform(0.1, 0.2);
            const QRectF box(left - padX, top - padY, piece.box.width() + 2 * padX, piece.box.height() + 2 * padY);
            page.segments.append({pieces[i],
                                  font.bold(),
                                  {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()},
                                  QFontInfo(font).family()});
        }
        lines << pieces.join(u"  "_qs);
        y += size * spacing;
        if (r.chance(0.15)) {  // a rule between blocks
            p.setPen(QPen(ink, r.integer(1, 2), r.chance(0.5) ? Qt::DashLine : Qt::SolidLine));
            p.drawLine(QPointF(margin, y - size * 0.3), QPointF(paperWidth - margin, y - size * 0.3));
        }
    }
    p.end();
    page.image = paper;
    page.text = lines.join(u'\n');
    return page;
}

// The looks of the varied set: printed paper, a narrow till roll, a bank slip with ruled cells, and
// phone-app screens in light and dark themes.
enum class Look { paper, till, slip, screenLight, screenDark };

const char* lookName(Look look) {
    switch (look) {
    case Look::paper: return "paper";
    case Look::till: return "till";
    case Look::slip: return "slip";
    case Look::screenLight: return "screen-light";
    case Look::screenDark: return "screen-dark";
    }
    return "";
}

struct Faces {
    QStringList all;
    QStringList arabic;      // those that carry Arabic letters
    QStringList latin;       // those that carry Latin letters
    QStringList mono;        // fixed width, for till rolls
    QStringList monoArabic;  // with --mono-text, the fixed-width faces that carry Arabic letters
    QStringList monoLatin;   // and those that carry Latin letters
};

Look pickLook(Random& r) {
    const double t = r.uniform(0, 1);
    return t < 0.3 ? Look::paper : t < 0.45 ? Look::till : t < 0.6 ? Look::slip : t < 0.8 ? Look::screenLight
                                                                                        : Look::screenDark;
}

bool isScreen(Look look) { return look == Look::screenLight || look == Look::screenDark; }

bool hasArabicIndicDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0660 && c.unicode() <= 0x0669; });
}

// The hyphens between Arabic-Indic digits drawn at STRETCH percent of their width.
QList<QTextLayout::FormatRange> narrowHyphens(const QString& text, int stretch) {
    static const QRegularExpression hyphen(QStringLiteral("(?<=[\\x{0660}-\\x{0669}])-(?=[\\x{0660}-\\x{0669}])"));
    QList<QTextLayout::FormatRange> formats;
    for (auto it = hyphen.globalMatch(text); it.hasNext();) {
        QTextLayout::FormatRange range{int(it.next().capturedStart()), 1, {}};
        range.format.setFontStretch(stretch);
        formats << range;
    }
    return formats;
}

// Lays the rows out like renderPaper, in the colours and furniture of the look. Rows with Arabic take an
// Arabic face when the receipt's face has none (else Qt would fall back on whatever face the system has).
Page renderVaried(Random& r, const Receipt& receipt, const Faces& faces, Look look, const Variety& variety) {
    const bool tracked = variety.spacing, rules = variety.rules;
    const bool till = look == Look::till && !faces.mono.isEmpty();
    const QString family = till ? r.pick(faces.mono) : r.pick(faces.all);
    const QString arabicFamily =
        faces.arabic.contains(family) || faces.monoArabic.contains(family) ? family : r.pick(faces.arabic);
    QString latinFamily = faces.latin.contains(family) || faces.monoLatin.contains(family) || faces.latin.isEmpty()
                              ? family
                              : r.pick(faces.latin);
    // Apps and printed slips set numbers and codes in fixed-width faces too.
    if (!till && !faces.monoLatin.isEmpty() && r.chance(0.15)) latinFamily = r.pick(faces.monoLatin);
    const int width = till ? r.integer(380, 560) : isScreen(look) ? r.integer(480, 760) : r.integer(560, 960);
    const int size = r.integer(std::max(14, width / (till ? 30 : 34)), std::max(18, width / (till ? 18 : 20)));
    const double spacing = isScreen(look) ? r.uniform(1.9, 2.8) : r.uniform(1.5, 2.3);
    QColor background, ink, secondary, accent;
    if (look == Look::screenDark) {
        background = QColor::fromHsv(r.integer(200, 240), r.integer(0, 60), r.integer(10, 45));
        ink = QColor::fromHsv(0, 0, r.integer(215, 255));
        secondary = QColor::fromHsv(0, 0, r.integer(150, 200));
        accent = QColor::fromHsv(r.integer(0, 359), r.integer(90, 200), r.integer(150, 230));
    } else if (look == Look::screenLight) {
        background = QColor::fromHsv(r.integer(0, 359), r.integer(0, 12), r.integer(238, 255));
        ink = QColor::fromHsv(0, 0, r.integer(0, 50));
        secondary = QColor::fromHsv(0, 0, r.integer(90, 130));
        accent = QColor::fromHsv(r.integer(0, 359), r.integer(120, 230), r.integer(90, 170));
    } else {
        background = QColor::fromHsv(r.integer(20, 60), r.integer(0, 30), r.integer(205, 255));
        ink = r.chance(0.8) ? QColor::fromHsv(0, 0, r.integer(0, 80))
                            : QColor::fromHsv(r.pick(QList<int>{220, 0, 280}), r.integer(80, 200), r.integer(60, 130));
        secondary = ink;
        accent = QColor::fromHsv(r.integer(190, 240), r.integer(100, 220), r.integer(60, 140));
    }
    const int margin = r.integer(size, 3 * size);
    const int top = isScreen(look) ? int(size * r.uniform(2.5, 4)) : margin;
    const int height = int(top + margin + receipt.rows.size() * size * spacing * 1.2 + 3 * size);
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(background);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    if (isScreen(look)) {  // status bar icons and an app bar: shapes only, every text on the page is labelled
        p.fillRect(QRectF(0, 0, width, top * 0.8), r.chance(0.5) ? accent : background.darker(110));
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(width - size * 2.2, size * 0.4, size * 1.4, size * 0.6), 2, 2);
        for (int k = 0; k < 4; ++k)
            p.drawRect(QRectF(size * (0.6 + 0.35 * k), size * (1 - 0.15 * k), size * 0.22, size * 0.15 * (k + 1)));
    }
    Page page;
    QStringList lines;
    double y = top;
    bool bigAmount = isScreen(look) && r.chance(0.6);
    for (const Row& row : receipt.rows) {
        // Screens show the amount large and alone; a slip's heading sits in a dark band.
        const bool amountRow = bigAmount && !row.centred && TextRecognition::digitCount(row.value) > 0;
        if (amountRow) bigAmount = false;
        const double scale = amountRow ? r.uniform(1.6, 2.4) : (row.centred && row.bold ? 1.25 : 1.0);
        const int rowSize = int(size * scale);
        QList<QString> pieces;
        if (row.value.isEmpty())
            pieces = {row.label};
        else if (amountRow || standsApart(row) || r.chance(0.8))
            pieces = {row.label, row.value};
        else
            pieces = {row.label + (r.chance(0.5) ? u": "_qs : u" "_qs) + row.value};
        const bool band = (row.centred && (look == Look::slip || isScreen(look)) && r.chance(0.4)) || r.chance(0.06);
        QList<Ink> inks;
        QStringList drawnIn;
        int total = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const bool arabicFace =
                TextRecognition::hasArabic(pieces[i]) || (variety.indicDates && hasArabicIndicDigit(pieces[i]));
            QFont font(arabicFace ? arabicFamily : latinFamily);
            const bool label = pieces.size() == 2 && i == 0;
            font.setPixelSize(amountRow && label ? size : rowSize);
            font.setBold(row.bold || r.chance(0.12));
            // Arabic letters join, so only other scripts are spaced apart.
            if (tracked && !TextRecognition::hasArabic(pieces[i]) && r.chance(0.35))
                font.setLetterSpacing(QFont::PercentageSpacing,
                                      r.chance(0.8) ? r.uniform(106, 140) : r.uniform(92, 99));
            const QColor colour = band ? background : (label && isScreen(look) ? secondary : ink);
            QList<QTextLayout::FormatRange> formats;
            if (variety.indicDates && r.chance(0.5)) formats = narrowHyphens(pieces[i], r.integer(40, 80));
            inks.append(drawPiece(pieces[i], font, colour, formats));
            drawnIn << QFontInfo(font).family();
            total += inks.back().box.width();
        }
        if (total + size * 2 > width - 2 * margin) {
            y += size * spacing;
            continue;
        }
        const double rowHeight = rowSize * (amountRow ? 1.3 : 1.0);
        if (band) {
            p.setPen(Qt::NoPen);
            p.setBrush(r.chance(0.5) ? ink : accent);
            p.drawRect(QRectF(margin * 0.5, y - rowSize * 0.45, width - margin, rowHeight + rowSize * 0.9));
        }
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const Ink& piece = inks[i];
            if (piece.box.isNull()) continue;
            double left, rowTop = y;
            if (amountRow) {
                left = (width - piece.box.width()) / 2.0;
                if (i == 1) rowTop = y + size * 1.6;
            } else if (row.centred || pieces.size() == 1) {
                left = row.centred ? (width - piece.box.width()) / 2.0
                                   : (receipt.arabic ? width - margin - piece.box.width() : margin);
            } else {
                left = ((i == 0) == receipt.arabic) ? width - margin - piece.box.width() : margin;
            }
            rowTop += r.uniform(-1, 1);
            p.drawImage(QPointF(left - piece.box.left(), rowTop - piece.box.top()), piece.image);
            const int pieceSize = amountRow && i == 0 ? size : rowSize;
            const double padX = pieceSize * r.uniform(0.15, 0.35), padY = pieceSize * r.uniform(0.1, 0.2);
            const QRectF box(left - padX, rowTop - padY, piece.box.width() + 2 * padX, piece.box.height() + 2 * padY);
            page.segments.append({pieces[i],
                                  row.bold,
                                  {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()},
                                  drawnIn[i]});
        }
        lines << (amountRow ? pieces.join(u'\n') : pieces.join(u"  "_qs));
        y += (amountRow ? size * 1.6 + rowHeight : rowHeight) + size * (spacing - 1);
        // Furniture between rows: dashed rules on till rolls, cell borders on slips, hairlines on screens.
        const double gap = size * (spacing - 1);
        const double ruleY = rules ? y - gap * r.uniform(0.2, 0.8) : y - gap / 2 - rowSize * 0.1;
        // Printers set their separators in dashes and dots of a letter's size, often close under a row.
        const auto printed = [&](QPen pen) {
            if (rules && pen.style() != Qt::SolidLine && r.chance(0.7)) {
                const double w = std::max(1.0, pen.widthF());
                const double dash = pen.style() == Qt::DotLine ? 1.0 : size * r.uniform(0.12, 0.45) / w;
                pen.setDashPattern({dash, size * r.uniform(0.1, 0.4) / w});
            }
            return pen;
        };
        if (look == Look::slip) {
            p.setPen(QPen(ink, 1));
            p.drawLine(QPointF(margin * 0.5, ruleY), QPointF(width - margin * 0.5, ruleY));
        } else if (look == Look::till && r.chance(rules ? 0.6 : 0.3)) {
            p.setPen(printed(QPen(ink, r.integer(1, 2), r.chance(0.6) ? Qt::DashLine : Qt::DotLine)));
            p.drawLine(QPointF(margin, ruleY), QPointF(width - margin, ruleY));
        } else if (isScreen(look) && r.chance(0.4)) {
            p.setPen(QPen(secondary, 1));
            p.drawLine(QPointF(margin, ruleY), QPointF(width - margin, ruleY));
        } else if (look == Look::paper && r.chance(rules ? 0.3 : 0.15)) {
            p.setPen(printed(QPen(ink, r.integer(1, 2), r.chance(0.5) ? Qt::DashLine : Qt::SolidLine)));
            p.drawLine(QPointF(margin, ruleY), QPointF(width - margin, ruleY));
        }
    }
    if (look == Look::slip) {  // the slip's frame
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(margin * 0.5, top - size * 0.6, width - margin, y - top));
    }
    p.end();
    page.image = canvas.copy(0, 0, width, std::min(height, int(y + margin)));
    page.text = lines.join(u'\n');
    return page;
}

// A cast shadow with a hard edge (a hand or a phone over the paper) and, on screens, a glare.
void castShadow(Random& r, QImage& canvas, bool glare) {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = canvas.width(), h = canvas.height();
    QPolygonF shadow;
    const double x = r.uniform(0.2, 0.9) * w;
    shadow << QPointF(x, 0) << QPointF(w, 0) << QPointF(w, h) << QPointF(x + r.uniform(-0.3, 0.3) * w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, r.integer(40, 110)));
    p.drawPolygon(shadow);
    if (glare) {
        QRadialGradient g(QPointF(r.uniform(0, w), r.uniform(0, h)), r.uniform(0.2, 0.6) * std::max(w, h));
        g.setColorAt(0, QColor(255, 255, 255, r.integer(40, 120)));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(canvas.rect(), g);
    }
}

QImage addNoise(Random& r, QImage image, double sigma) {
    image = image.convertToFormat(QImage::Format_RGB32);
    std::normal_distribution<double> noise(0, sigma);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(r.normal(sigma));
            const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
            row[x] = qRgb(clamp(qRed(row[x]) + n), clamp(qGreen(row[x]) + n), clamp(qBlue(row[x]) + n));
        }
    }
    return image;
}

QJsonArray quadJson(const std::array<QPointF, 4>& quad) {
    QJsonArray a;
    for (const QPointF& p : quad) a << p.x() << p.y();
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{"out", "output folder", "dir"},
                    {"seed", "seed", "n", "1"},
                    {"count", "images", "n", "10"},
                    {"first", "first index", "n", "0"},
                    {"turn-share", "share turned a quarter", "f", "0.1"},
                    {"flip-share", "share turned upside down", "f", "0"},
                    {"size", "fixed output size WxH", "wxh"},
                    {"rows", "extra item rows", "n", "-1"},
                    {"digit-rows", "rows dense in numbers, at most", "n", "0"},
                    {"varied", "till rolls, slips, light and dark screens, photo treatments, more labels"},
                    {"words", "common receipt words, references of any prefix, more currency forms (with --varied)"},
                    {"spacing", "Latin pieces set wider or tighter than their face (with --varied)"},
                    {"forms", "more forms of dates and amounts, and rows of them (with --varied)"},
                    {"mono-font", "fixed-width font file for till rolls (with --varied)", "file"},
                    {"mono-text", "till rolls in their fixed-width faces, and some Latin pieces (with --varied)"},
                    {"rules", "more and coarser rules on till rolls and paper, close under rows (with --varied)"},
                    {"prefixes", "references with the capital prefixes of invoices and orders (with --varied)"},
                    {"indic-dates", "rows of Arabic-Indic dates, those digits in the Arabic face (with --varied)"},
                    {"font", "font file", "file"}});
    cli.process(app);
    QStringList families;
    Faces faces;
    const auto load = [](const QString& file) {
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0) qFatal("cannot load font %s", qPrintable(file));
        return QFontDatabase::applicationFontFamilies(id).first();
    };
    for (const QString& file : cli.values("font")) {
        families << load(file);
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(families.back());
        if (systems.contains(QFontDatabase::Arabic)) faces.arabic << families.back();
        if (systems.contains(QFontDatabase::Latin)) faces.latin << families.back();
    }
    for (const QString& file : cli.values("mono-font")) {
        faces.mono << load(file);
        if (!cli.isSet("mono-text")) continue;
        // Some fixed-width faces claim Arabic and draw none of it: asked for their glyphs instead.
        const QRawFont raw = QRawFont::fromFont(QFont(faces.mono.back()));
        const auto has = [&raw](std::u16string_view text) {
            return std::all_of(text.begin(), text.end(),
                               [&raw](char16_t c) { return raw.supportsCharacter(QChar(c)); });
        };
        if (has(u"بجمي٠٥٩")) faces.monoArabic << faces.mono.back();
        if (has(u"AMTZ059")) faces.monoLatin << faces.mono.back();
    }
    faces.all = families;
    const bool varied = cli.isSet("varied");
    Variety variety;
    if (varied)
        variety = {cli.isSet("words"), cli.isSet("spacing"),  cli.isSet("forms"),
                   cli.isSet("rules"), cli.isSet("prefixes"), cli.isSet("indic-dates")};
    if (families.isEmpty()) qFatal("give at least one --font");
    if (varied && faces.arabic.isEmpty()) qFatal("--varied needs a --font with Arabic letters");
    const QString out = cli.value("out");
    QDir().mkpath(out);
    const int seed = cli.value("seed").toInt(), count = cli.value("count").toInt(), first = cli.value("first").toInt();
    const double turnShare = cli.value("turn-share").toDouble(), flipShare = cli.value("flip-share").toDouble();
    QSize fixedSize;
    if (cli.isSet("size")) {
        const QStringList wh = cli.value("size").split(u'x');
        fixedSize = QSize(wh[0].toInt(), wh[1].toInt());
    }

    for (int index = first; index < first + count; ++index) {
        Random r(quint64(seed) * 1000003ULL + quint64(index));
        const int extra =
            cli.value("rows").toInt() >= 0 ? cli.value("rows").toInt() : (r.chance(0.5) ? r.integer(0, 10) : 0);
        const Receipt receipt = makeReceipt(r, extra, cli.value("digit-rows").toInt(), varied, variety);
        const Look look = varied ? pickLook(r) : Look::paper;
        const int paperWidth = varied ? 0 : r.integer(520, 900);
        const Page page =
            varied ? renderVaried(r, receipt, faces, look, variety) : renderPaper(r, receipt, families, paperWidth);
        // A share of screens stays a screenshot: no photo, no tilt.
        const bool screenshot = isScreen(look) && r.chance(0.35);

        // Lay the paper on a background with perspective and tilt.
        const double margin = screenshot ? 0.0 : r.uniform(0.04, 0.25);
        QSizeF canvasSize(page.image.width() * (1 + 2 * margin), page.image.height() * (1 + 2 * margin));
        if (fixedSize.isValid()) canvasSize = QSizeF(fixedSize);
        QImage canvas(canvasSize.toSize(), QImage::Format_RGB32);
        {
            QPainter p(&canvas);
            QLinearGradient g(0, 0, canvas.width(), canvas.height());
            const QColor base = QColor::fromHsv(r.integer(0, 359), r.integer(0, 120), r.integer(40, 200));
            g.setColorAt(0, base);
            g.setColorAt(1, base.darker(r.integer(100, 160)));
            p.fillRect(canvas.rect(), g);
        }
        const double scale =
            std::min(canvasSize.width() / page.image.width(), canvasSize.height() / page.image.height()) /
            (1 + 2 * margin);
        const QPointF centre(canvasSize.width() / 2, canvasSize.height() / 2);
        const double tilt = screenshot || r.chance(0.3) ? 0 : r.normal(r.chance(0.7) ? 1.5 : 4);
        QTransform place;
        place.translate(centre.x(), centre.y());
        place.rotate(tilt);
        place.scale(scale, scale);
        place.translate(-page.image.width() / 2.0, -page.image.height() / 2.0);
        const QPolygonF paperRect(QRectF(page.image.rect()));
        QPolygonF target = place.map(paperRect);
        target.removeLast();
        const double jitter = screenshot ? 0 : varied ? (r.chance(0.7) ? r.uniform(0, 0.08) : 0)
                                                      : (r.chance(0.6) ? r.uniform(0, 0.05) : 0);
        for (QPointF& c : target)
            c += QPointF(r.uniform(-1, 1), r.uniform(-1, 1)) * jitter *
                 std::min(canvasSize.width(), canvasSize.height());
        QPolygonF source(QRectF(page.image.rect()));
        source.removeLast();
        QTransform warp;
        QTransform::quadToQuad(source, target, warp);
        {
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(warp);
            if (isScreen(look) && !screenshot) {  // the phone around its screen
                const double b = page.image.width() * r.uniform(0.02, 0.06);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromHsv(0, 0, r.integer(0, 40)));
                p.drawRoundedRect(QRectF(-b, -3 * b, page.image.width() + 2 * b, page.image.height() + 6 * b), 4 * b,
                                  4 * b);
            }
            p.drawImage(0, 0, page.image);
            if (r.chance(0.3)) {  // a soft shadow across the page
                p.resetTransform();
                QLinearGradient shade(0, 0, r.uniform(0, canvas.width()), canvas.height());
                shade.setColorAt(0, QColor(0, 0, 0, r.integer(0, 90)));
                shade.setColorAt(1, QColor(0, 0, 0, 0));
                p.fillRect(canvas.rect(), shade);
            }
        }
        if (varied && !screenshot && r.chance(0.35)) castShadow(r, canvas, isScreen(look));
        QList<std::array<QPointF, 4>> quads;
        for (const Segment& s : page.segments) {
            std::array<QPointF, 4> q;
            for (int k = 0; k < 4; ++k) q[k] = warp.map(s.quad[k]);
            quads.append(q);
        }

        // Blur by resampling, then noise.
        if (r.chance(0.4)) {
            const double f = r.uniform(0.45, 0.85);
            canvas = canvas.scaled(canvas.size() * f, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (r.chance(0.5)) canvas = addNoise(r, canvas, r.uniform(2, 9));

        // Quarter and half turns of the whole photo.
        int turn = 0;
        const double t = r.uniform(0, 1);
        if (t < turnShare)
            turn = r.chance(0.5) ? 90 : 270;
        else if (t < turnShare + flipShare)
            turn = 180;
        if (turn != 0) {
            const int w = canvas.width(), h = canvas.height();
            canvas = canvas.transformed(QTransform().rotate(turn));
            for (auto& q : quads)
                for (QPointF& c : q) {
                    if (turn == 90)
                        c = QPointF(h - c.y(), c.x());
                    else if (turn == 270)
                        c = QPointF(c.y(), w - c.x());
                    else
                        c = QPointF(w - c.x(), h - c.y());
                }
        }

        const QString name = QStringLiteral("%1/%2").arg(out).arg(index, 6, 10, QChar(u'0'));
        canvas.save(name + u".jpg"_qs, "JPEG", varied ? r.integer(50, 85) : r.integer(35, 95));
        QJsonArray segments;
        for (qsizetype i = 0; i < page.segments.size(); ++i) {
            const QString& text = page.segments[i].text;
            // The reader's alphabet has no vowel marks: a strip's label reads through them.
            QString visual = drawnOrder(text, pieceDirection(text));
            visual.removeIf([](QChar c) { return c.unicode() >= 0x064B && c.unicode() <= 0x0652; });
            segments << QJsonObject{
                {"text", text}, {"visual", visual}, {"quad", quadJson(quads[i])}, {"face", page.segments[i].face}};
        }
        QJsonObject label{
            {"width", canvas.width()},        {"height", canvas.height()}, {"turn", turn},
            {"arabic", receipt.arabic},       {"amount", receipt.amount},  {"date", receipt.date.toString(Qt::ISODate)},
            {"reference", receipt.reference}, {"text", page.text},         {"segments", segments}};
        if (varied) label["look"] = QString::fromLatin1(lookName(look));
        QFile file(name + u".json"_qs);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
        file.write(QJsonDocument(label).toJson(QJsonDocument::Compact));
    }
    return 0;
}
