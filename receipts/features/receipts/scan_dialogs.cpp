/*
 * Asks the user questions through bottom sheets and shows the progress of a reading. Each question
 * function builds a BottomSheet, creates a shared optional answer and gives it to the tap
 * handlers, then waits in runSheet. A tap writes the answer first and then accepts the sheet, so
 * the resumed coroutine finds the value in place; a sheet that ends without being accepted yields
 * nullopt. Which reading methods are offered is worked out in extractionRows, apart from the
 * widgets that draw them. ScanProgressDialog stands aside from this pattern: it gives no answer
 * and refuses to be dismissed by the user.
 */
#include "receipts/features/receipts/scan_dialogs.h"

#include "base/core/theme/app_theme.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "base/core/utils/run_detached.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_viewers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvesk {

namespace {

// Shows the sheet, waits for it and hands it to the event loop to delete; whether it was accepted.
QCoro::Task<bool> runSheet(QPointer<BottomSheet> sheet) {
    // open() returns at once, so the waiting is done by the co_await below while the event loop
    // keeps running.
    sheet->open();
    const int result = co_await waitForDialog(sheet);
    // The sheet belongs to the window it was opened over and can be destroyed with it during the
    // wait, which is why the pointer is tested again. deleteLater() is used because this code may
    // be resumed from inside one of the sheet's own signals.
    if (sheet) sheet->deleteLater();
    co_return result == QDialog::Accepted;
}

// A column of list rows of which a tap on one closes the sheet with its answer.
template <typename T>
class ChoiceColumn {
public:
    // The answer is shared with the caller, which reads it after the sheet closes. The content
    // widget starts without a parent, so the caller must pass content() to the sheet's
    // setContent() once the rows are added.
    ChoiceColumn(BottomSheet* sheet, std::shared_ptr<std::optional<T>> answer)
        : sheet_(sheet),
          answer_(std::move(answer)),
          content_(new QWidget()),
          column_(new QVBoxLayout(content_)) {
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
    }

    void add(const QString& name, const ListRow::Options& options, T value) {
        auto* row = new ListRow(options, content_);
        row->setObjectName(name);
        row->setClickable(true);
        // The handler copies the sheet pointer, the answer and the value instead of capturing
        // this, because the rows are widgets that can outlive the ChoiceColumn, a local of the
        // calling coroutine. With the sheet as the connection's context, no tap is delivered once
        // the sheet is destroyed.
        QObject::connect(row, &ListRow::clicked, sheet_, [sheet = sheet_, answer = answer_, value] {
            *answer = value;
            // Accepting must come after the answer is stored: it ends the wait, and a caller
            // resumed before the store would read an empty optional.
            if (sheet) sheet->accept();
        });
        column_->addWidget(row);
    }

    QWidget* content() const { return content_; }

private:
    QPointer<BottomSheet> sheet_;
    std::shared_ptr<std::optional<T>> answer_;
    QWidget* content_;
    QVBoxLayout* column_;
};

// A method of the extraction choice: the icon tile, the title over up to three lines of subtitle, and
// the badge pill; a disabled row is muted, has no badge and ignores taps.
class MethodRow : public QWidget {
public:
    // Everything that depends on spec is fixed here, so a change in availability needs a new row.
    // Colours are also read once, from the theme of parent.
    MethodRow(const MethodRowSpec& spec, QWidget* parent)
        : QWidget(parent),
          tap_(new Tappable(this)) {
        setObjectName(QStringLiteral("MethodRow"));
        setMinimumHeight(64);
        setEnabled(spec.enabled);
        // The tap helper is switched off separately from the widget, so that a disabled row
        // neither reacts nor answers with a method the device can't run.
        tap_->setActive(spec.enabled);
        const ColorScheme scheme = Styling::theme(parent).scheme();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);

        auto* tile = new QLabel(this);
        tile->setObjectName(QStringLiteral("MethodIcon"));
        tile->setFixedSize(44, 44);
        tile->setAlignment(Qt::AlignCenter);
        // A disabled row takes the outline colour on the neutral surface instead of the primary
        // container pair, so it looks unavailable even before its subtitle is read.
        const QColor ink = spec.enabled ? scheme.onPrimaryContainer : scheme.outline;
        const QColor ground = spec.enabled ? scheme.primaryContainer : scheme.surfaceContainerHighest;
        tile->setPixmap(AppIcons::pixmap(spec.icon, 24, ink));
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(ground.name()));
        row->addWidget(tile, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* title = Styling::label(spec.title, TextRole::titleSmall, this);
        title->setObjectName(QStringLiteral("MethodTitle"));
        title->setWordWrap(true);
        auto* subtitle = new ElidedLabel(this, 3);
        subtitle->setObjectName(QStringLiteral("MethodSubtitle"));
        Styling::setStyleProperty(subtitle, "textStyle", textRoleName(TextRole::bodySmall));
        Styling::setStyleProperty(subtitle, "tone", QStringLiteral("muted"));
        subtitle->setFullText(spec.subtitle);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);

        // Both conditions are needed because extractionRows fills in the badge for a disabled row
        // too. With only the fast reader available, the Arabic row carries a duration badge in its
        // spec but is drawn without it.
        if (spec.enabled && spec.badge) {
            QLabel* badge = Styling::label(*spec.badge, TextRole::labelSmall, this);
            badge->setObjectName(QStringLiteral("MethodBadge"));
            badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 2px 8px;")
                                     .arg(scheme.secondaryContainer.name(), scheme.onSecondaryContainer.name()));
            row->addWidget(badge, 0, Qt::AlignVCenter);
        }
        // onTap is assigned after construction, so it is looked up at the time of the tap; until
        // then a tap does nothing.
        QObject::connect(tap_, &Tappable::tapped, this, [this] {
            if (onTap) onTap();
        });
    }

    std::function<void()> onTap;

protected:
    // Qt paints a parent before its children, so the overlay lies under the icon, the texts and
    // the badge. The radius of 12 matches that of the icon tile.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tap_->overlay());
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    Tappable* tap_;
};

// Builds the photo preview above one MethodRow for each spec. The returned widget has no parent
// and must be handed to the sheet. The container is captured by reference in the photo's click
// handler, so it has to outlive the content.
QWidget* extractionContent(BottomSheet* sheet, ProviderContainer& container, bool arabicAvailable,
                           bool fastAvailable, const QString& path,
                           const std::shared_ptr<std::optional<ExtractionMethod>>& answer) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("ExtractionChoice"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* photo = new ReceiptPhoto(container, std::nullopt, path, false, PhotoFit::cover, content);
    photo->setObjectName(QStringLiteral("ExtractionPhoto"));
    photo->setFixedHeight(160);
    auto* photoRow = new QHBoxLayout();
    photoRow->setContentsMargins(16, 0, 16, 0);
    photoRow->addWidget(photo);
    column->addLayout(photoRow);
    // A click on the preview opens the larger view without touching the sheet or the answer, so
    // the question is still waiting when the viewer closes. The work is detached because a signal
    // handler can't await it.
    QObject::connect(photo, &ReceiptPhoto::clicked, content, [content, &container, path] {
        const QPointer<QWidget> context(content);
        runDetached(
            [context, &container, path]() -> QCoro::Task<void> {
                // The content may have been destroyed with its sheet by the time the detached task
                // runs, and it is needed as the viewer's context.
                if (!context) co_return;
                std::optional<QString> noImage;
                std::optional<QString> file = path;
                co_await showReceiptImage(context.data(), container, std::move(noImage), std::move(file));
            },
            "Showing the picked photo");
    });
    column->addSpacing(8);

    // extractionRows takes fast before arabic, the reverse of this function's own parameters. Both
    // are bool, so the compiler won't notice a swap.
    for (const MethodRowSpec& spec : extractionRows(fastAvailable, arabicAvailable)) {
        auto* row = new MethodRow(spec, content);
        // The spec refers into a temporary list that is gone after the loop, so its result is
        // copied into the handler. As in ChoiceColumn, the answer is stored before the sheet is
        // accepted.
        row->onTap = [sheet = QPointer<BottomSheet>(sheet), answer, result = spec.result] {
            *answer = result;
            if (sheet) sheet->accept();
        };
        column->addWidget(row);
    }
    return content;
}

}  // namespace

QCoro::Task<std::optional<AddReceiptChoice>> showAddReceiptChoice(QWidget* context) {
    QPointer<BottomSheet> sheet = new BottomSheet(
        context->window(), SheetOptions{.title = QStringLiteral(u"إضافة إيصال"), .titleWhenNarrow = false});
    sheet->setObjectName(QStringLiteral("AddReceiptChoice"));
    auto answer = std::make_shared<std::optional<AddReceiptChoice>>();
    ChoiceColumn<AddReceiptChoice> choices(sheet, answer);
    choices.add(QStringLiteral("GalleryChoice"),
                {.title = QStringLiteral(u"اختيار ملفات صور"),
                 .subtitle = QStringLiteral(u"يمكن اختيار أكثر من صورة"),
                 .icon = AppIcon::photoLibrary},
                AddReceiptChoice::gallery);
    choices.add(QStringLiteral("ManualChoice"), {.title = QStringLiteral(u"إدخال يدوي بدون صورة"), .icon = AppIcon::noteEdit},
                AddReceiptChoice::manual);
    sheet->setContent(choices.content());
    // Anything but acceptance counts as no choice, and the answer is then not looked at.
    if (!co_await runSheet(sheet)) co_return std::nullopt;
    co_return *answer;
}

// Builds the list without any widgets. With both readers the rows are latin, arabic, server,
// manual; with fast alone the same four, but arabic disabled; with arabic alone arabic, server,
// manual; with neither just server and manual. The last two need no on-device reader, so the user
// can always go on.
QList<MethodRowSpec> extractionRows(bool fast, bool arabic) {
    QList<MethodRowSpec> rows;
    if (fast) {
        rows << MethodRowSpec{AppIcon::bolt, QStringLiteral(u"إيصال إنجليزي (سريع)"),
                              QStringLiteral(u"على الجهاز وبدون إنترنت — للإيصالات المطبوعة بالإنجليزية مثل إنستاباي"),
                              QStringLiteral(u"ثوانٍ"), true, ExtractionMethod::latin};
    }
    // The row is kept when only the fast reader exists, but disabled, so that the user learns why
    // Arabic receipts can't be read here and is pointed to the server row.
    if (fast || arabic) {
        QString subtitle;
        // Inside this block a missing Arabic reader implies that the fast one is present, so three
        // cases cover everything.
        if (!arabic) {
            subtitle = QStringLiteral(u"غير متاح على هذا الجهاز — استخدم «خط يد»");
        } else if (fast) {
            subtitle = QStringLiteral(u"على الجهاز وبدون إنترنت — مثل فودافون كاش وإيصالات البنك. أبطأ: قد يستغرق نصف دقيقة");
        } else {
            subtitle =
                QStringLiteral(u"على الجهاز وبدون إنترنت — إنستاباي وفودافون كاش وإيصالات البنك. قد يستغرق بضع ثوانٍ");
        }
        // The wording depends on fast: without it this row is the only on-device one, so its title
        // covers English receipts as well and its badge promises seconds rather than about 30. The
        // arabic flag is passed as the row's enabled value.
        rows << MethodRowSpec{AppIcon::documentScanner,
                              fast ? QStringLiteral(u"إيصال عربي أو مختلط") : QStringLiteral(u"إيصال مطبوع (عربي أو إنجليزي)"),
                              subtitle, fast ? QStringLiteral(u"~30 ث") : QStringLiteral(u"ثوانٍ"), arabic,
                              ExtractionMethod::arabic};
    }
    // Beside an on-device row the server is presented as the handwriting reader; when it is the
    // only reader, its title and subtitle cover printed receipts too. The result is the same in
    // both cases.
    const bool onDevice = fast || arabic;
    rows << MethodRowSpec{
        AppIcon::sparkle, onDevice ? QStringLiteral(u"خط يد") : QStringLiteral(u"قراءة تلقائية"),
        onDevice ? QStringLiteral(
                       u"يقرؤها الذكاء الاصطناعي على الخادم — تُحفظ الصورة الآن وتظهر النتيجة للمراجعة عند توفر الإنترنت")
                 : QStringLiteral(u"مطبوع أو بخط اليد — يقرؤها الذكاء الاصطناعي على الخادم. تُحفظ الصورة الآن وتظهر "
                                  u"النتيجة للمراجعة عند توفر الإنترنت"),
        QStringLiteral(u"خادم"), true, ExtractionMethod::server};
    rows << MethodRowSpec{AppIcon::noteEdit, QStringLiteral(u"إدخال البيانات يدوياً"),
                          QStringLiteral(u"تُحفظ الصورة مع الإيصال"), std::nullopt, true, ExtractionMethod::manual};
    return rows;
}

QCoro::Task<std::optional<ExtractionMethod>> showExtractionChoice(QWidget* context, ProviderContainer& container,
                                                                  bool arabicAvailable, bool fastAvailable,
                                                                  QString path) {
    const QString title = QStringLiteral(u"كيف تريد قراءة الصورة؟");
    QPointer<BottomSheet> sheet = new BottomSheet(
        context->window(),
        SheetOptions{.title = title, .titleWhenNarrow = true, .maxHeight = 1.0, .dialogContentWidth = 460});
    sheet->setObjectName(QStringLiteral("ExtractionChoiceDialog"));
    auto answer = std::make_shared<std::optional<ExtractionMethod>>();
    // The content is built after the sheet exists because its handlers need the sheet to close it.
    sheet->setContent(extractionContent(sheet, container, arabicAvailable, fastAvailable, path, answer));
    // The sheet decides between its narrow and dialog forms, and the button follows: outlined and
    // 56 high in a bottom sheet, a text button in a dialog.
    QPushButton* cancel =
        Styling::button(QStringLiteral(u"إلغاء"), sheet->isSheet() ? QStringLiteral("outlined") : QStringLiteral("text"),
                        sheet);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    if (sheet->isSheet()) cancel->setMinimumHeight(56);
    // Cancelling leaves the answer empty and rejects the sheet, so it ends exactly like a
    // dismissal.
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    sheet->addButton(cancel);
    if (!co_await runSheet(sheet)) co_return std::nullopt;
    co_return *answer;
}

// The count is used only for the title; the function doesn't check that it is above one.
QCoro::Task<std::optional<BatchChoice>> showBatchChoice(QWidget* context, int count) {
    QPointer<BottomSheet> sheet = new BottomSheet(
        context->window(), SheetOptions{.title = QString::number(count) + QStringLiteral(u" صور"), .sheetWhenNarrow = false});
    sheet->setObjectName(QStringLiteral("BatchChoice"));
    auto answer = std::make_shared<std::optional<BatchChoice>>();
    ChoiceColumn<BatchChoice> choices(sheet, answer);
    choices.add(QStringLiteral("ServerChoice"),
                {.title = QStringLiteral(u"إرسال الكل للقراءة على الخادم"),
                 .subtitle = QStringLiteral(u"تُحفظ الصور الآن وتُقرأ في الخلفية، ثم تراجع كل نتيجة من قائمة الصور قيد "
                                            u"القراءة. الأنسب لعدد كبير."),
                 .icon = AppIcon::cloudUpload},
                BatchChoice::server);
    choices.add(QStringLiteral("OneByOneChoice"),
                {.title = QStringLiteral(u"واحدة تلو الأخرى"),
                 .subtitle = QStringLiteral(u"لكل صورة نفس الخطوات: اختيار طريقة القراءة ثم المراجعة والحفظ."),
                 .icon = AppIcon::stackedPages},
                BatchChoice::oneByOne);
    sheet->setContent(choices.content());
    if (!co_await runSheet(sheet)) co_return std::nullopt;
    co_return *answer;
}

// The context may be null here, unlike in the question functions, and the dialog is then a window
// without a parent.
ScanProgressDialog::ScanProgressDialog(QWidget* context, const ScanProgress& progress, std::function<void()> skip)
    : QDialog(context != nullptr ? context->window() : nullptr),
      progress_(progress) {
    setObjectName(QStringLiteral("ScanProgressDialog"));
    setModal(true);
    // Closing through the window system ends in reject(), which this class overrides to do
    // nothing, so the button would have no effect.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* row = new QHBoxLayout();
    row->setSpacing(20);
    row->addWidget(new Spinner(this), 0, Qt::AlignTop);
    message_ = Styling::label(QString(), TextRole::bodyMedium, this);
    message_->setObjectName(QStringLiteral("ScanProgressMessage"));
    message_->setWordWrap(true);
    message_->setMinimumWidth(260);
    row->addWidget(message_, 1);
    column->addLayout(row);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ScanProgressBar"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    column->addWidget(bar_);
    // The action is tested before it is moved into the handler. Pressing the button only calls the
    // action and doesn't close the dialog, so closing is left to whoever supplied it.
    if (skip) {
        QPushButton* button = Styling::button(QStringLiteral(u"تخطي وإدخال يدوي"), QStringLiteral("text"), this);
        button->setObjectName(QStringLiteral("SkipButton"));
        connect(button, &QPushButton::clicked, this, [skip = std::move(skip)] { skip(); });
        column->addWidget(button, 0, Qt::AlignTrailing);
    }
    // Comes last because it writes to the label and the bar created above.
    setProgress(progress);
}

// May be called repeatedly while the dialog is up. The bar runs in thousandths: 0.4567 becomes
// 457, and 1.3 is clamped to 1000. Without a fraction the bar is hidden, and its old value doesn't
// matter because a later fraction sets a new one.
void ScanProgressDialog::setProgress(const ScanProgress& progress) {
    progress_ = progress;
    message_->setText(progress.message);
    bar_->setVisible(progress.fraction.has_value());
    if (progress.fraction) bar_->setValue(static_cast<int>(std::lround(std::clamp(*progress.fraction, 0.0, 1.0) * 1000)));
}

void ScanProgressDialog::keyPressEvent(QKeyEvent* event) {
    // The back key of this platform: ignored, the run closes the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tarvesk
