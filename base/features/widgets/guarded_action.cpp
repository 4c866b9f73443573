/*
 * Keeps guarded runs apart by key and builds the dialogs shown around them. A run claims its key
 * at the start and gives it back in its destructor, so the key is freed however the run ends. A
 * progress dialog refuses to be dismissed until the destructor of its handle finishes it. The
 * confirm and notice dialogs open without blocking, and their coroutines wait for them to close.
 * Screens may go away during a run, so message hosts and dialogs are held in QPointers and tested
 * before use.
 */
#include "base/features/widgets/guarded_action.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/styling.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// The guard keys in flight, for the whole process: held by the application object, not by a session.
class GuardKeys : public QObject {
public:
    // Needs a living application object. The set is found by name among its direct children
    // instead of being kept in a static, so it is destroyed with the application. The class has no
    // Q_OBJECT, so findChild looks for a plain QObject and dynamic_cast settles the type.
    static GuardKeys& instance() {
        QCoreApplication* app = QCoreApplication::instance();
        const QString name = QStringLiteral("tarveskGuardKeys");
        if (auto* found = dynamic_cast<GuardKeys*>(app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))) {
            return *found;
        }
        auto* made = new GuardKeys(app);  // owned by the application
        made->setObjectName(name);
        return *made;
    }

    // Adds the key; false when it was already there.
    bool claim(const QString& key) {
        if (keys_.contains(key)) return false;
        keys_.insert(key);
        return true;
    }
    void release(const QString& key) { keys_.remove(key); }

private:
    explicit GuardKeys(QObject* parent)
        : QObject(parent) {}

    QSet<QString> keys_;
};

// A warning triangle on a soft danger disc.
class WarningDisc : public QWidget {
public:
    explicit WarningDisc(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SignalColors colors = SignalColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.danger.soft);
        painter.drawEllipse(rect());
        // Centres the 28-pixel icon on the 56-pixel disc: (56 - 28) / 2 = 14.
        painter.drawPixmap(14, 14, AppIcons::pixmap(AppIcon::warning, 28, colors.danger.color, devicePixelRatioF()));
    }
};

// Refuses Escape and the window's close button while its run is going on.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(QWidget* parent, const QString& text)
        : QDialog(parent) {
        setObjectName(QStringLiteral("ProgressDialog"));
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setMinimumWidth(320);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(0);
        auto* label = Styling::label(text, TextRole::bodyLarge, this);
        label->setObjectName(QStringLiteral("ProgressText"));
        label->setWordWrap(true);
        column->addWidget(label);
        column->addSpacing(12);
        auto* bar = new QProgressBar(this);
        // A range of 0 to 0 makes Qt show a busy bar, as the length of the run is not known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        column->addWidget(bar);
    }

    void finish() {
        // Raised before done, so that reject and closeEvent let through any close that arrives
        // from here on.
        finishing_ = true;
        done(QDialog::Accepted);
    }

    // The label is found by the object name set in the constructor; the two names must stay equal,
    // or the lookup yields null.
    void setText(const QString& text) { findChild<QLabel*>(QStringLiteral("ProgressText"))->setText(text); }

    // QDialog sends Escape here, so doing nothing keeps the dialog open while the run goes on.
    void reject() override {
        if (finishing_) QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (finishing_) {
            QDialog::closeEvent(event);
        } else {
            // An ignored close event leaves the window open, which covers close requests made by
            // other means than the hidden title bar button.
            event->ignore();
        }
    }

private:
    bool finishing_ = false;
};

// Reads "Delete", so a caller confirming something else has to pass its own label.
QString _defaultConfirmLabel() { return QStringLiteral(u"حذف"); }

}  // namespace

namespace detail {

GuardedRun::GuardedRun(QString key, QPointer<MessageBarHost> host, QString successMessage)
    : key_(std::move(key)),
      host_(std::move(host)),
      successMessage_(std::move(successMessage)) {}

std::unique_ptr<GuardedRun> GuardedRun::start(QWidget* context, const GuardOptions& options) {
    // An empty key claims nothing, so runs without a key do not hold each other up. A refused key
    // returns before a GuardedRun exists; otherwise its destructor would release the key that the
    // other run still holds.
    if (!options.guardKey.isEmpty() && !GuardKeys::instance().claim(options.guardKey)) return nullptr;
    QPointer<MessageBarHost> host = context != nullptr ? MessageBarHost::of(context) : nullptr;
    return std::unique_ptr<GuardedRun>(new GuardedRun(options.guardKey, host, options.successMessage));
}

GuardedRun::~GuardedRun() {
    if (!key_.isEmpty()) GuardKeys::instance().release(key_);
}

void GuardedRun::succeeded() {
    // An empty message means success is not announced; the host may also have been destroyed while
    // the operation ran.
    if (successMessage_.isEmpty() || !host_) return;
    host_->showMessage(successMessage_);
}

void GuardedRun::failed(const std::exception_ptr& error) {
    const QString text = friendlyError(error);
    if (host_) host_->showFailure(text);
}

ProgressDialogHandle::ProgressDialogHandle(QWidget* context, const QString& text) {
    auto* dialog = new ProgressDialog(context->window(), text);  // owned by the window until it closes
    // Closing must not delete the dialog: the handle's destructor finishes it and then schedules
    // the deletion itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog_ = dialog;
    dialog->open();
}

ProgressDialogHandle::~ProgressDialogHandle() {
    // Null when the window has already destroyed the dialog along with itself. The cast holds
    // because only the constructor sets dialog_, and to a ProgressDialog.
    if (auto* dialog = static_cast<ProgressDialog*>(dialog_.data())) {
        dialog->finish();
        dialog->deleteLater();
    }
}

void ProgressDialogHandle::setText(const QString& text) {
    if (auto* dialog = static_cast<ProgressDialog*>(dialog_.data())) dialog->setText(text);
}

CountedProgress::CountedProgress(QWidget* context, QString text, std::chrono::milliseconds delay)
    : context_(context),
      text_(std::move(text)) {
    delay_.setSingleShot(true);
    delay_.setInterval(delay);
    // The timer is a member, so destroying this object before the delay is over stops it, and a
    // quick run never opens a dialog.
    QObject::connect(&delay_, &QTimer::timeout, [this] { open(); });
    delay_.start();
}

void CountedProgress::count(qsizetype done, qsizetype total) {
    done_ = done;
    total_ = total;
    // Before the dialog opens, counts are only stored; open then starts with the latest ones.
    if (dialog_) dialog_->setText(shownText());
}

QString CountedProgress::shownText() const {
    // Until a count with a positive total is heard, the text stands alone; after count(3, 10) a
    // second line reads "3 من 10".
    if (total_ <= 0) return text_;
    return text_ + u'\n' + QString::number(done_) + QStringLiteral(u" من ") + QString::number(total_);
}

void CountedProgress::open() {
    // The context may have been destroyed during the delay, and then no dialog is opened.
    if (context_) dialog_ = std::make_unique<ProgressDialogHandle>(context_, shownText());
}

}  // namespace detail

// The strings are taken by value, so the coroutine owns them across its wait. The context is used
// only before the wait and need not outlive it.
QCoro::Task<bool> confirmAction(QWidget* context, QString message, QString title, QString confirmLabel) {
    if (confirmLabel.isEmpty()) confirmLabel = _defaultConfirmLabel();
    QPointer<QDialog> dialog = new QDialog(context->window());  // owned by the window until it closes
    dialog->setObjectName(QStringLiteral("ConfirmDialog"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    column->addWidget(new WarningDisc(dialog), 0, Qt::AlignHCenter);
    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("DialogTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    auto* messageLabel = new QLabel(message, dialog);
    messageLabel->setObjectName(QStringLiteral("DialogText"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    column->addSpacing(8);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    // This stretch and the one after the buttons share the spare width, which centres the pair.
    buttons->addStretch();
    auto* confirm = Styling::button(confirmLabel, QStringLiteral("danger"), dialog);
    confirm->setObjectName(QStringLiteral("ConfirmButton"));
    auto* cancel = Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("outlined"), dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    buttons->addStretch();
    column->addLayout(buttons);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // The window may have destroyed the dialog during the wait; the QPointer is null then and
    // nothing is left to delete.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> showNotice(QWidget* context, QString title, QString message, QString dialogName) {
    QPointer<QDialog> dialog = new QDialog(context->window());  // owned by the window until it closes
    dialog->setObjectName(dialogName);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("DialogTitle"));
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    auto* text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("DialogText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* ok = Styling::button(QStringLiteral(u"حسناً"), QStringLiteral("text"), dialog);
    ok->setObjectName(QStringLiteral("OkButton"));
    buttons->addWidget(ok);
    column->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    // The result is dropped, since the button, Escape and the close button all simply end the
    // notice.
    co_await waitForDialog(dialog);
    if (dialog) dialog->deleteLater();
}

}  // namespace tarvesk
