#pragma once

#include "base/core/updates/update_manifest.h"
#include "base/data/services/http_client.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvesk {

// Reads the release manifest "latest.json" from the update host.
class AppInstaller {
public:
    static constexpr std::chrono::milliseconds kTimeout{15000};

    // updateHost: the build-time setting by default. A host without a scheme is reached over https.
    explicit AppInstaller(std::shared_ptr<HttpClient> http, QString updateHost = defaultUpdateHost(),
                          std::chrono::milliseconds timeout = kTimeout);

    // The manifest; none when it cannot be fetched (any status but 200, no connection, time-out, a body
    // that is not UTF-8 JSON). Failures other than a status are written to the debug log. Never throws.
    QCoro::Task<std::optional<UpdateManifest>> fetchManifest() const;

    // The manifest address, with "t" the device time in ms so that no cache answers with an old copy.
    QUrl manifestUrl(qint64 nowMs) const;

    static QString defaultUpdateHost();

private:
    std::shared_ptr<HttpClient> http_;
    QString base_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tarvesk
