#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarvesk {

struct SheetOptions {
    // Shown at the top in headline small when wide; in title large in the sheet unless titleWhenNarrow
    // is false (choice sheets carry only their drag handle).
    QString title{};
    bool titleWhenNarrow = true;
    // Narrow: the largest share of the window's height the sheet takes (a form may take all of it).
    qreal maxHeight = 0.7;
    // The content's width in the centred dialog.
    int dialogContentWidth = 420;
    // False: the centred dialog whatever the window's width (a long form that reads best at its width).
    bool sheetWhenNarrow = true;
};

// A choice or a form that slides up from the bottom of a narrow window and stands as a centred dialog,
// 420 pixels wide inside by default, in a wide one (the same breakpoint as every screen). The content scrolls when
// it is taller than the room. In the sheet the window behind is dimmed by the scrim; a tap on the scrim,
// Escape or dragging the handle down dismisses it (rejected). Buttons stand at the end side when wide
// and share the width equally under a divider in the sheet. Await it with waitForDialog().
class BottomSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int wideContentWidth = 420;

    explicit BottomSheet(QWidget* context, SheetOptions options = {});

    // Takes ownership. The content's height for the width decides the sheet's height.
    void setContent(QWidget* content);
    // Takes ownership; the button keeps its own action (usually accept, reject or done).
    void addButton(QPushButton* button);
    // Adds the outlined "إلغاء" button that rejects the sheet; returns it.
    QPushButton* addCancelButton();

    // Brings a widget of the content into view once the sheet has made room for what changed (an error
    // shown under a field).
    void reveal(QWidget* widget);

    // True when shown as the sheet from the bottom, false as the centred dialog.
    bool isSheet() const { return sheet_; }
    // The frame that holds the title, content and buttons (the whole dialog when wide).
    QWidget* panel() const { return panel_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void coverWindow();
    void placePanel();
    void dragBy(int offset);
    void endDrag();

    SheetOptions options_;
    bool sheet_ = false;
    QPointer<QWidget> window_;
    QWidget* panel_;
    QWidget* handle_ = nullptr;
    QScrollArea* scroll_;
    QHBoxLayout* buttons_;
    QWidget* buttonDivider_ = nullptr;
    int dragOffset_ = 0;
    bool pressedOnScrim_ = false;

    friend class SheetHandle;
};

}  // namespace tarvesk
