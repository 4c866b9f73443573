/*
 * Writes demo expense receipts and the photos behind some of them. write() first turns the
 * kSpending table into manual receipts counted back from today, then adds three photos through
 * photo(), which draws each slip, uploads it at two sizes if there is a bucket folder, and stores
 * its receipt_images row. Only the first photo gets a receipt, so its row is written before the
 * receipt that holds its id. The caller's `today` and `nowMs` fix all dates and times.
 */
#include "server/demo_receipts.h"

#include "server/new_id.h"
#include "server/receipt_bucket.h"
#include "server/row_store.h"
#include "server/server_schema.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kDayMs = 86'400'000;

QByteArray jpegOf(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Plain pointers keep the table constexpr; write() converts the currency from Latin-1 and the
// category from UTF-16. An empty category is allowed and is stored as an empty text.
struct DemoSpend {
    int daysAgo;
    double amount;
    const char* currency;
    const char16_t* category;
};

// About one receipt every second day, the largest categories in pounds, a few in dollars.
constexpr DemoSpend kSpending[] = {
    {0, 1250.00, "EGP", u"وقود"},          {1, 480.50, "EGP", u"ضيافة"},       {2, 3200.00, "EGP", u"صيانة"},
    {3, 120.00, "USD", u"برمجيات"},        {4, 950.00, "EGP", u"وقود"},        {5, 260.25, "EGP", u"مستلزمات مكتب"},
    {7, 1800.00, "EGP", u"نقل"},           {8, 75.00, "USD", u"اشتراكات"},     {9, 1100.00, "EGP", u"وقود"},
    {11, 640.00, "EGP", u"كهرباء"},        {12, 2150.00, "EGP", u"صيانة"},     {14, 310.75, "EGP", u"ضيافة"},
    {15, 45.99, "USD", u"برمجيات"},        {17, 1320.00, "EGP", u"نقل"},       {18, 890.00, "EGP", u"وقود"},
    {20, 150.00, "EGP", u""},              {21, 2400.00, "EGP", u"قطع غيار"}, {23, 560.00, "EGP", u"مستلزمات مكتب"},
    {25, 200.00, "USD", u"قطع غيار"},      {26, 1010.00, "EGP", u"وقود"},      {28, 720.00, "EGP", u"كهرباء"},
};

}  // namespace

// Nothing here is random, so the same size and seed draw the same slip. Most positions are shares
// of the paper: at 900 by 1200 it starts at (108, 48) and measures 684 by 1104.
QByteArray DemoReceipts::slip(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xe9, 0xe4, 0xda));  // the table under the paper
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF paper(width * 0.12, height * 0.04, width * 0.76, height * 0.92);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfd, 0xfc, 0xf8));
    painter.drawRoundedRect(paper, 6, 6);
    // Header block, then text lines of varied length, a rule and the total.
    painter.setBrush(QColor(0x2f, 0x4f, 0x7f));
    painter.drawRect(QRectF(paper.left() + paper.width() * 0.25, paper.top() + 18, paper.width() * 0.5, 22));
    painter.setBrush(QColor(0x55, 0x55, 0x55));
    // One sixteenth of the paper's height is the step between text lines, 69 pixels on a paper of
    // 1104. Nine steps plus the top margin put the rule at 80 + 621 below the paper's top, which
    // leaves room for the total beneath it.
    const double line = paper.height() / 16;
    for (int i = 0; i < 9; ++i) {
        // The remainder runs from 0 to 9, so the share lies between 0.45 and 0.81. With seed 1 the
        // first line gets 7, a share of 0.73, and the second gets 20 % 10 = 0, a share of 0.45.
        // Bars start from the right edge, as Arabic text does.
        const double share = 0.45 + 0.4 * (((seed * 7 + i * 13) % 10) / 10.0);
        painter.drawRect(QRectF(paper.right() - 16 - paper.width() * share * 0.8, paper.top() + 70 + i * line,
                                paper.width() * share * 0.8, line * 0.32));
    }
    painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 2, Qt::DashLine));
    const double rule = paper.top() + 80 + 9 * line;
    painter.drawLine(QPointF(paper.left() + 16, rule), QPointF(paper.right() - 16, rule));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1b, 0x1b, 0x1b));
    painter.drawRect(QRectF(paper.left() + 16, rule + line * 0.6, paper.width() * 0.35, line * 0.5));
    painter.drawRect(QRectF(paper.right() - 16 - paper.width() * 0.3, rule + line * 0.6, paper.width() * 0.3, line * 0.5));
    // Drawing has to be finished before the image is encoded.
    painter.end();
    return jpegOf(image, 80);
}

// Stores one photo and returns its id, which is also the row's id and the stem of both file names
// under the manager's folder. An empty `bucketFolder` skips the drawing and upload, but the row is
// still written with both paths filled in.
QString DemoReceipts::photo(const QString& managerId, const QString& bucketFolder, int seed,
                            const QString& uploadStatus, const QString& ocrStatus, const QString& ocrResult,
                            qint64 createdAt) {
    const QString id = newId();
    const QString full = managerId + u'/' + id + u".jpg"_s;
    const QString thumbnail = managerId + u'/' + id + u"_t.jpg"_s;
    // A photo still on its phone has no object in storage yet.
    if (uploadStatus == u"uploaded"_s && !bucketFolder.isEmpty()) {
        const ReceiptBucket bucket(bucketFolder);
        const QStringList resources{u"module_finance"_s};
        bucket.upload(managerId, resources, full, "image/jpeg", slip(900, 1200, seed));
        // Drawn again from the same seed, so the line pattern matches the full photo. It isn't an
        // exact reduction: margins given in pixels take up more of the smaller paper.
        bucket.upload(managerId, resources, thumbnail, "image/jpeg", slip(300, 400, seed));
    }
    // An empty `ocrResult` is stored as NULL, so a photo not yet read has no result rather than an
    // empty text.
    rows_.put(*schema_.table(u"receipt_images"_s), id,
              {{u"storage_path"_s, full},
               {u"thumbnail_storage_path"_s, thumbnail},
               {u"upload_status"_s, uploadStatus},
               {u"ocr_status"_s, ocrStatus},
               {u"ocr_result"_s, ocrResult.isEmpty() ? QVariant() : QVariant(ocrResult)},
               {u"created_at"_s, createdAt},
               {u"created_by"_s, managerId}});
    return id;
}

void DemoReceipts::write(const QString& managerId, const QString& bucketFolder, const QDate& today, qint64 nowMs) {
    const TableDefinition& receipts = *schema_.table(u"expenses_receipts"_s);
    // Days before today make daysTo() negative, so created_at moves back by whole days from
    // `nowMs`: a receipt of six days ago gets nowMs - 6 * 86,400,000 and keeps the time of day in
    // UTC.
    const auto receipt = [&](const QDate& day, double amount, const QString& currency, const QString& category,
                             const QVariant& imageId, const QString& source, const QString& rawText) {
        rows_.put(receipts, newId(),
                  {{u"amount"_s, amount},
                   {u"currency"_s, currency},
                   {u"date"_s, day.toString(Qt::ISODate)},
                   {u"reference_no"_s, QString()},
                   {u"category"_s, category},
                   {u"sender"_s, QString()},
                   {u"recipient"_s, QString()},
                   {u"image_id"_s, imageId},
                   {u"raw_text"_s, rawText},
                   {u"source"_s, source},
                   {u"created_at"_s, nowMs + today.daysTo(day) * kDayMs}});
    };
    for (const DemoSpend& spend : kSpending) {
        receipt(today.addDays(-spend.daysAgo), spend.amount, QString::fromLatin1(spend.currency),
                QString::fromUtf16(spend.category), QVariant(), u"manual"_s, QString());
    }

    // Read by the server and saved: the receipt carries the photo.
    const QString readText = u"فودافون كاش\nتم تحويل 350.00 جنيه\nرقم العملية 48213377"_s;
    const QJsonObject readEntry{{u"amount"_s, 350.0},
                                {u"currency"_s, u"EGP"_s},
                                {u"date"_s, today.addDays(-6).toString(Qt::ISODate)},
                                {u"reference_no"_s, u"48213377"_s},
                                {u"category"_s, u"نقل"_s}};
    // The result is a JSON object with the raw text and a list of entries, the same shape as for
    // the two-expense slip below. The returned id links the receipt to this photo.
    const QString read = photo(managerId, bucketFolder, 1, u"uploaded"_s, u"done"_s,
                               QString::fromUtf8(QJsonDocument(QJsonObject{{u"raw_text"_s, readText},
                                                                           {u"entries"_s, QJsonArray{readEntry}}})
                                                     .toJson(QJsonDocument::Compact)),
                               nowMs - 6 * kDayMs);
    // Amount, currency, date and category repeat `readEntry`, so the saved receipt agrees with the
    // reading stored on its photo. Change them together.
    receipt(today.addDays(-6), 350.0, u"EGP"_s, u"نقل"_s, read, u"handwritten_ai"_s, readText);

    // Read with two expenses on one slip, waiting for the user's review.
    const QString slipText = u"مكتبة النور\nأقلام 85.00\nورق تصوير 240.00\nالإجمالي 325.00"_s;
    // The two amounts, 85 and 240, add up to the 325 printed as the total in `slipText`.
    const QJsonArray entries{
        QJsonObject{{u"amount"_s, 85.0}, {u"currency"_s, u"EGP"_s}, {u"category"_s, u"مستلزمات مكتب"_s},
                    {u"date"_s, today.addDays(-1).toString(Qt::ISODate)}},
        QJsonObject{{u"amount"_s, 240.0}, {u"currency"_s, u"EGP"_s}, {u"category"_s, u"مستلزمات مكتب"_s},
                    {u"date"_s, today.addDays(-1).toString(Qt::ISODate)}}};
    // The returned id is dropped because no receipt refers to this photo yet; its entries exist
    // only in the stored reading.
    photo(managerId, bucketFolder, 2, u"uploaded"_s, u"done"_s,
          QString::fromUtf8(QJsonDocument(QJsonObject{{u"raw_text"_s, slipText}, {u"entries"_s, entries}})
                                .toJson(QJsonDocument::Compact)),
          nowMs - kDayMs);

    // Taken on the manager's phone and uploaded, its reading not yet done. (A photo still on its phone
    // would be one that no other device, and so no backup made on one, can have.)
    photo(managerId, bucketFolder, 3, u"uploaded"_s, u"pending"_s, QString(), nowMs - 2 * 3'600'000);
}

}  // namespace tarvesk::server
