#pragma once

#include <QLabel>
#include <QString>

#include <optional>

class QFontMetrics;

namespace tarvesk {

// The text cut with an ellipsis at its end to fit in width pixels on one line (whole when it fits).
QString elidedLine(const QFontMetrics& metrics, const QString& text, int width);

// A label that wraps onto at most maxLines lines and cuts the rest with an ellipsis.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr, int maxLines = 1);

    void setFullText(const QString& text);
    // The whole text, as given (text() is what fits).
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();
    // The whole text's advance in the label's font, shaped once for each text and font.
    int fullAdvance() const;
    // A new text or font: it is measured and fitted anew.
    void forgetFit();

    QString full_;
    int maxLines_;
    mutable std::optional<int> advance_;
    std::optional<int> fittedWidth_;
};

}  // namespace tarvesk
