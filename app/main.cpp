#include "app/tarvesk_runtime.h"
#include "base/core/errors/logging.h"
#include "base/core/theme/app_fonts.h"
#include "base/core/utils/wait_settled.h"
#include "base/features/receipts/receipts_module.h"
#include "base/features/shell/app_shell.h"
#include "base/features/shell/tarvesk_app.h"
#include "receipt_ocr/on_device_ocr.h"

#include "tarvesk/build_settings.h"

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// For the start-up benchmark (TARVESK_QUIT_AFTER_SHELL_PAINT=1): once the shell's first paint is done,
// says so on the standard output and quits.
class ShellPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && qobject_cast<tarvesk::AppShell*>(watched) != nullptr) {
            seen_ = true;
            // The next turn comes after the whole frame is drawn.
            QTimer::singleShot(0, this, [] {
                std::fputs("shell painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<ShellPaintProbe> probe;
    if (qEnvironmentVariableIntValue("TARVESK_QUIT_AFTER_SHELL_PAINT") == 1) {
        probe = std::make_unique<ShellPaintProbe>();
        app.installEventFilter(probe.get());
    }
    QApplication::setApplicationVersion(QString::fromUtf8(tarvesk::build::kAppVersion));
    tarvesk::AppFonts::registerAll();
    tarvesk::TarveskApp::prepare(app);

    tarvesk::StartupSettings settings = tarvesk::StartupSettings::fromBuild();
    // The local demo signs in by itself (scripts/run); the password never sits in a file.
    const QString demoUser = qEnvironmentVariable("TARVESK_DEMO_EMAIL");
    const QString demoPassword = qEnvironmentVariable("TARVESK_DEMO_PASSWORD");
    if (!demoUser.isEmpty() && !demoPassword.isEmpty()) settings.demoSignIn = std::pair(demoUser, demoPassword);

    // The receipts module's readers, before anything reads them.
    tarvesk::registerOnDeviceOcr();
    tarvesk::TarveskRuntime runtime(std::move(settings));
    runtime.window().show();
    // This build carries the receipts module, so it runs as "admin".
    tarvesk::runTarvesk({tarvesk::receiptsModule()}, runtime);
    const int code = QApplication::exec();
    try {
        tarvesk::waitSettled(runtime.shutdown());
    } catch (...) {
        // The window is gone: a failure closing the database must not keep the process running.
        tarvesk::logSwallowed(tarvesk::lcCore, "closing the session at exit", std::current_exception());
    }
    return code;
}
