#pragma once

#include "base/core/state/provider_scope.h"

#include <QFrame>

namespace tarvesk {

class ProviderContainer;

// While the server's database is older than the application: a strip saying that entries stay on the
// device until the server is updated. Otherwise nothing.
class SchemaBehindBanner : public QFrame {
    Q_OBJECT

public:
    explicit SchemaBehindBanner(ProviderContainer& container, QWidget* parent = nullptr);

private:
    ProviderScope scope_;
};

}  // namespace tarvesk
