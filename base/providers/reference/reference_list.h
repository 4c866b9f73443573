#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/state/provider.h"
#include "base/data/database/reference_dao.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/reference_dao_provider.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tarvesk {

// The base of the reference lists: a list of one table's records that reloads on every revision of the
// table's change signal, and `change`, through which every write of that table goes so that the list
// is current when the write returns.
template <typename Record>
class ReferenceList : public AsyncNotifier<QList<Record>> {
public:
    using Load = QCoro::Task<QList<Record>> (ReferenceDao::*)() const;

    QCoro::Task<QList<Record>> build(Ref& ref) {
        ref.watch(tableRevisionProvider(tables_));
        const std::shared_ptr<ReferenceDao> dao = ref.watch(referenceDaoProvider);
        co_return co_await ((*dao).*load_)();
    }

    // Runs operation(const ReferenceDao&) -> QCoro::Task<R> with the current data access, then, while
    // the list is still alive, reloads it and waits for the new list; returns the operation's result. A
    // failed operation reaches the caller and leaves the list as it was.
    template <typename Operation>
    auto change(Operation operation) -> std::invoke_result_t<Operation&, const ReferenceDao&> {
        using Result = typename TaskValue<std::invoke_result_t<Operation&, const ReferenceDao&>>::type;
        const auto alive = this->shared_from_this();
        const std::shared_ptr<ReferenceDao> dao = this->ref().read(referenceDaoProvider);
        if constexpr (std::is_void_v<Result>) {
            co_await operation(*dao);
            co_await reload();
        } else {
            Result result = co_await operation(*dao);
            co_await reload();
            co_return result;
        }
    }

protected:
    ReferenceList(QString tables, Load load)
        : tables_(std::move(tables)),
          load_(load) {}

private:
    QCoro::Task<void> reload() {
        try {
            this->ref().invalidateSelf();
        } catch (const ProviderStateError&) {
            // The list was disposed meanwhile: nobody waits for it.
            logExpected(lcProviders, "Reloading a reference list", std::current_exception());
            co_return;
        }
        co_await this->future();
    }

    QString tables_;
    Load load_;
};

}  // namespace tarvesk
