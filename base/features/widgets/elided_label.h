#pragma once

#include <QLabel>
#include <QString>

namespace tarvesk {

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

    QString full_;
    int maxLines_;
};

}  // namespace tarvesk
