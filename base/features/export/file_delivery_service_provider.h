#pragma once

#include "base/core/state/provider.h"
#include "base/features/export/platform_file_delivery_service.h"

#include <memory>

namespace tarvesk {

// The file delivery service of every export, the full backup and the file imports: the desktop's
// dialogs. Tests override it with a service of their own.
inline const auto fileDeliveryServiceProvider = Provider<std::shared_ptr<FileDeliveryService>>(
    "fileDeliveryService",
    [](Ref&) -> std::shared_ptr<FileDeliveryService> { return std::make_shared<PlatformFileDeliveryService>(); });

}  // namespace tarvesk
