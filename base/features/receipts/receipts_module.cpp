#include "base/features/receipts/receipts_module.h"

#include "base/features/shell/placeholder_page.h"
#include "base/features/widgets/app_icons.h"
#include "schema/receipts/receipts_schema.h"

namespace tarvesk {

AppModule receiptsModule() {
    const QString label = QStringLiteral(u"الحسابات");
    AppModule module;
    module.tabs = {AppTab{QStringLiteral("receipts"), AppIcons::icon(AppIcon::receipt, Qt::black),
                          AppIcons::icon(AppIcon::receiptFilled, Qt::black), label,
                          [label](QWidget* parent) -> QWidget* { return new PlaceholderPage(label, parent); }}};
    module.localTables = {ReceiptDb::localTable()};
    for (const TableDefinition& table : ReceiptDb::syncedTables())
        module.syncTables.append(std::make_shared<const TableDefinition>(table));
    module.roleFlags = {
        RoleFlag{QStringLiteral("can_view_receipts"), QStringLiteral(u"الحسابات (الإيصالات والأسعار)")}};
    module.accessResource = QStringLiteral("module_finance");
    return module;
}

}  // namespace tarvesk
