#include "app/tarvesk_runtime.h"
#include "base/core/theme/app_fonts.h"
#include "base/features/receipts/receipts_module.h"
#include "base/features/shell/tarvesk_app.h"
#include "receipt_ocr/on_device_ocr.h"

#include "tarvesk/build_settings.h"

#include <qcoro/qcorotask.h>
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    QCoro::waitFor(runtime.shutdown());
    return code;
}
