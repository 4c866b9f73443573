#pragma once

// Receipts drawn by the tests themselves with Qt's painter, in faces the reader's training never used
// (Lateef for Arabic, Lato for Latin), as a phone photo of a printed slip: off-white paper on a grey desk,
// slightly turned, saved as JPEG.

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

namespace tarvesk::test {

struct DrawnReceipt {
    QStringList lines;
    bool arabic = false;
};

// An instant transfer between two Egyptian banks, in Arabic: 1,250.00 EGP, reference 48213377; no date,
// so a receipt made from it is dated the day it is saved.
inline DrawnReceipt arabicTransfer() {
    return {{QStringLiteral(u"تحويل لحظي"), QStringLiteral(u"تمت العملية بنجاح"), QStringLiteral(u"المبلغ 1,250.00 جنيه"),
             QStringLiteral(u"رقم المرجع 48213377"), QStringLiteral(u"إلى شركة النيل للتوريدات")},
            true};
}

// A card slip in English: EGP 340.50, reference 88120455.
inline DrawnReceipt englishSlip() {
    return {{QStringLiteral("CASH TRANSFER"), QStringLiteral("Transaction successful"),
             QStringLiteral("Amount EGP 340.50"), QStringLiteral("Reference 88120455"),
             QStringLiteral("To Delta Packaging")},
            false};
}

inline QImage drawReceipt(const DrawnReceipt& receipt, QSize size = QSize(1200, 1600)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(120, 124, 128));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF paper(size.width() * 0.12, size.height() * 0.08, size.width() * 0.76, size.height() * 0.84);
    painter.translate(paper.center());
    painter.rotate(1.5);
    painter.translate(-paper.center());
    painter.fillRect(paper, QColor(248, 246, 240));
    QFont font(receipt.arabic ? QStringLiteral("Lateef") : QStringLiteral("Lato"));
    font.setPixelSize(int(paper.width() / (receipt.arabic ? 11 : 14)));
    painter.setFont(font);
    painter.setPen(QColor(25, 25, 30));
    const qreal step = paper.height() / (receipt.lines.size() + 1);
    for (int i = 0; i < receipt.lines.size(); ++i) {
        const QRectF line(paper.left() + paper.width() * 0.06, paper.top() + step * (i + 0.5), paper.width() * 0.88,
                          step);
        painter.drawText(line, Qt::AlignCenter, receipt.lines[i]);
    }
    return image;
}

inline QByteArray receiptJpeg(const DrawnReceipt& receipt, QSize size = QSize(1200, 1600)) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    drawReceipt(receipt, size).save(&buffer, "JPEG", 85);
    return bytes;
}

}  // namespace tarvesk::test
