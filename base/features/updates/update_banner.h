#pragma once

#include "base/core/state/provider_scope.h"
#include "base/core/updates/app_release.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;

namespace tarvesk {

class ElidedLabel;
class ProviderContainer;

// Opens an address in the default browser; answers whether it could.
using UrlLauncher = std::function<bool(const QUrl&)>;

// Wraps a session's content and, while the update check offers a release the user has not put off,
// shows a strip above it naming the version, with "later" and "download".
class UpdateBanner : public QWidget {
    Q_OBJECT

public:
    UpdateBanner(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr,
                 UrlLauncher launcher = openInBrowser);

    static bool openInBrowser(const QUrl& address);

    QWidget* child() const { return child_; }

private:
    void refresh();
    // Opens the release's download and then shows the installation steps.
    QCoro::Task<void> install(AppRelease release);
    static QCoro::Task<void> windowsSteps(QWidget* context, AppRelease release);

    QWidget* child_;
    UrlLauncher launcher_;
    std::optional<AppRelease> release_;
    std::optional<QString> dismissedVersion_;
    QFrame* strip_;
    ElidedLabel* text_;
    ProviderScope scope_;
};

}  // namespace tarvesk
