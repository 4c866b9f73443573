#pragma once

#include <QObject>
#include <QRect>

class QDialog;
class QWidget;

namespace tarvesk {

// Sizes and places a dialog against the application's window and the screen, never against another
// dialog it was opened from: at most 90% of that window's height and within the screen's free area,
// centred over the window once its content is known, and moved back inside the screen when it grows.
// Content that does not fit scrolls inside the dialog's own scroll area; its buttons stay in view.
class DialogFit : public QObject {
    Q_OBJECT

public:
    // The top-level window the context belongs to, under any dialogs opened over it.
    static QWidget* hostWindow(const QWidget* context);
    // Where a dialog opened over the context may stand, in screen coordinates.
    static QRect room(const QWidget* context);

    // Fits the dialog when it is shown and again after its layout or a scroll area's content changes.
    static void attach(QDialog* dialog);
    // Fits an attached dialog again after the current event (content put in it by hand).
    static void refit(QDialog* dialog);
    // Fits an attached dialog again at once.
    static void fitNow(QDialog* dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DialogFit(QDialog* dialog);

    void watchContent();
    void schedule();
    void fit();

    QDialog* dialog_;
    bool placed_ = false;
    bool pending_ = false;
};

}  // namespace tarvesk
