// The layers of the tree, kept by the build: every #include "..." of the application and of the local
// backend may point only at its own folder or at a lower layer. Lowest first: the synced schema; the core
// (rules, models, the provider container); data (the SQLite wrapper and the services, then the sync
// driver, then the query layer and data access, then the session's clock and heartbeat); the providers;
// the features; the composition root in app/. The local backend includes nothing of the client but the
// schema.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Path prefixes, lowest layer first; a path belongs to its longest matching prefix. Folders of one rank
// may not include each other, except where the layer is `open` (its folders are one library's parts).
struct Layer {
    QString prefix;
    int rank;
    bool open = false;
};

constexpr int kServerRank = -1;

const QList<Layer>& layers() {
    static const QList<Layer> table = {
        {u"schema/"_s, 0},
        {u"base/core/"_s, 1, true},
        {u"tarvesk/"_s, 1, true},           // the generated build settings
        {u"base/data/sqlite/"_s, 2},
        {u"base/data/services/"_s, 2},
        {u"receipt_ocr/"_s, 2},
        {u"base/data/sync/"_s, 3},
        {u"base/data/database/"_s, 4},
        {u"base/data/session/"_s, 5},
        {u"receipts/data/"_s, 6},
        {u"base/providers/"_s, 7, true},
        {u"receipts/providers/"_s, 7, true},
        {u"base/features/"_s, 8},
        {u"receipts/features/"_s, 8},
        {u"app/"_s, 9},
        {u"server/"_s, kServerRank},
    };
    return table;
}

// The folders the tree's own quoted includes start with; anything else is a third-party header.
const QStringList& ownRoots() {
    static const QStringList roots = {u"schema"_s, u"base"_s,   u"tarvesk"_s, u"receipt_ocr"_s, u"receipts"_s,
                                      u"app"_s,    u"server"_s, u"tests"_s,   u"bench"_s};
    return roots;
}

// The folders whose sources are checked.
const QStringList& checkedRoots() {
    static const QStringList roots = {u"schema"_s, u"base"_s, u"receipt_ocr"_s, u"receipts"_s, u"app"_s, u"server"_s};
    return roots;
}

// Feature areas that show another area's screens inside their own. Every area may include the shared
// widget kit, base/features/widgets.
const QMultiHash<QString, QString>& hostedAreas() {
    static const QMultiHash<QString, QString> hosts = {
        {u"auth"_s, u"shell"_s},     // the gate puts the application frame around each screen, the
                                     // session's shell after sign-in
        {u"shell"_s, u"account"_s},  // the shell's bar, tabs and banners
        {u"shell"_s, u"sync"_s},
        {u"shell"_s, u"updates"_s},
        {u"shell"_s, u"dashboard"_s},      // the dashboard tab
        {u"dashboard"_s, u"stopwatch"_s},  // the today card's machine tiles look and tick as the machine cards
        {u"dashboard"_s, u"trucks"_s},     // the status chips and colours of the supply and today cards
        {u"dashboard"_s, u"sync"_s},       // the as-of line and the system card's sync ages
        {u"dashboard"_s, u"export"_s},     // the management report and the client statements' export menu
        {u"account"_s, u"sync"_s},      // the account screen shows the sync indicator
        {u"shell"_s, u"trucks"_s},      // the trucks tab
        {u"trucks"_s, u"shell"_s},      // the trucks screen's bar entries and the session's container
        {u"shell"_s, u"stopwatch"_s},   // the operations tab
        {u"stopwatch"_s, u"sync"_s},    // the operations tab shows the stale-data banner
        {u"stopwatch"_s, u"export"_s},  // the daily sheet's export menu and actions
        {u"account"_s, u"export"_s},    // the account screen's full backup
        {u"trucks"_s, u"export"_s},     // the trucks week's and the plan statement's export menus
        {u"account"_s, u"admin"_s},     // the account screen's administration entries
        {u"admin"_s, u"trucks"_s},      // the clients screen opens a plan's statement
        {u"receipts"_s, u"shell"_s},      // the module's tab and card builders find the session's container
        {u"receipts"_s, u"dashboard"_s},  // the receipts card on the dashboard
        {u"receipts"_s, u"export"_s},     // the receipts' export menu, and the import picking files with the
                                          // delivery service
    };
    return hosts;
}

// Includes across layers that are known and not yet mended. Emptied as they are; a line that is no
// longer needed fails.
const QStringList& knownExceptions() {
    static const QStringList headers = {};
    return headers;
}

struct Place {
    int rank = 0;
    bool open = false;
    QString group;  // the folder within the layer: a feature area, or the layer's prefix
};

std::optional<Place> placeOf(const QString& path) {
    const Layer* best = nullptr;
    for (const Layer& layer : layers())
        if (path.startsWith(layer.prefix) && (!best || layer.prefix.size() > best->prefix.size())) best = &layer;
    if (!best) return std::nullopt;
    QString group = best->prefix;
    if (group.endsWith(u"features/"_s)) group += path.mid(group.size()).section(u'/', 0, 0);
    return Place{best->rank, best->open, group};
}

QString area(const QString& group) { return group.section(u'/', -1); }

bool isOwnInclude(const QString& included) { return ownRoots().contains(included.section(u'/', 0, 0)); }

// Why `from` may not include `included`; none when it may. Both are paths from the tree's root.
std::optional<QString> violation(const QString& from, const QString& included) {
    if (!isOwnInclude(included)) return std::nullopt;
    const std::optional<Place> source = placeOf(from);
    if (!source) return u"the including file lies in no layer"_s;
    if (included.startsWith(u"tests/"_s) || included.startsWith(u"bench/"_s)) return u"a test file"_s;
    const std::optional<Place> target = placeOf(included);
    if (!target) return u"the included file lies in no layer"_s;
    if (source->group == target->group) return std::nullopt;
    if (source->rank == kServerRank)
        return target->rank == 0 || target->group == u"receipt_ocr/"_s
                   ? std::nullopt
                   : std::optional(u"the local backend includes only the schema and the receipt reader"_s);
    if (target->rank == kServerRank) return u"the local backend is not part of the application"_s;
    if (target->rank < source->rank) return std::nullopt;
    if (target->rank > source->rank) return u"points upward, "_s + source->group + u" -> "_s + target->group;
    if (source->open && target->open) return std::nullopt;
    if (target->group == u"base/features/widgets"_s) return std::nullopt;
    // A module's feature folder and the base folder of the same name are one area.
    const auto isFeatureArea = [](const QString& group) { return group.contains(u"features/"_s); };
    if (isFeatureArea(source->group) && isFeatureArea(target->group) &&
        (area(source->group) == area(target->group) ||
         hostedAreas().contains(area(source->group), area(target->group))))
        return std::nullopt;
    return u"a sibling of the same layer, "_s + source->group + u" -> "_s + target->group;
}

struct Include {
    QString file;
    int line = 0;
    QString included;
};

QString sourceRoot() { return qEnvironmentVariable("TARVESK_SOURCE_DIR"); }

QList<Include> includesOfTree(const QString& root) {
    static const QRegularExpression includeLine(uR"re(^\s*#\s*include\s*"([^"]+)")re"_s);
    QList<Include> found;
    for (const QString& top : checkedRoots()) {
        QDirIterator files(root + u'/' + top, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                ADD_FAILURE() << "cannot read " << path.toStdString();
                continue;
            }
            const QString relative = path.mid(root.size() + 1);
            int number = 0;
            while (!file.atEnd()) {
                ++number;
                const QRegularExpressionMatch match = includeLine.match(QString::fromUtf8(file.readLine()));
                if (match.hasMatch()) found.append({relative, number, match.captured(1)});
            }
        }
    }
    return found;
}

TEST(IncludeLayers, TheRulesTellUpwardSiblingAndBackendIncludesFromAllowedOnes) {
    struct Case {
        const char* from;
        const char* included;
        bool allowed;
    };
    const Case cases[] = {
        {"base/data/database/a.cpp", "base/core/utils/b.h", true},
        {"base/data/database/a.cpp", "base/data/database/b.h", true},
        {"base/core/modules/a.h", "base/data/sync/b.h", false},
        {"base/core/trucks/a.h", "base/core/models/b.h", true},
        {"base/data/sync/a.h", "base/data/sqlite/b.h", true},
        {"base/data/sync/a.h", "base/data/database/b.h", false},
        {"base/data/database/a.h", "base/data/sync/b.h", true},
        {"base/data/session/a.h", "base/data/database/b.h", true},
        {"base/data/database/a.h", "base/data/session/b.h", false},
        {"base/data/sqlite/a.h", "base/data/services/b.h", false},
        {"base/data/services/a.h", "base/providers/x/b.h", false},
        {"base/providers/reference/a.h", "base/providers/session/b.h", true},
        {"base/providers/x/a.h", "base/features/shell/b.h", false},
        {"base/features/sync/a.cpp", "base/features/widgets/b.h", true},
        {"base/features/sync/a.cpp", "base/features/shell/b.h", false},
        {"base/features/shell/a.cpp", "base/features/sync/b.h", true},
        {"base/features/auth/a.cpp", "app/b.h", false},
        {"app/a.cpp", "base/features/auth/b.h", true},
        {"receipts/features/receipts/a.cpp", "base/features/widgets/b.h", true},
        {"receipts/data/a.cpp", "base/data/database/b.h", true},
        {"base/data/database/a.cpp", "receipts/data/b.h", false},
        {"server/a.cpp", "schema/synced_schema.h", true},
        {"server/a.cpp", "base/data/database/b.h", false},
        {"server/a.cpp", "receipt_ocr/b.h", true},
        {"server/a.cpp", "base/core/b.h", false},
        {"base/data/database/a.cpp", "server/b.h", false},
        {"schema/a.h", "base/core/b.h", false},
        {"base/core/a.h", "tests/support/b.h", false},
        {"base/core/a.h", "tarvesk/build_settings.h", true},
        {"base/core/a.h", "sqlite3.h", true},
        {"elsewhere/a.h", "base/core/b.h", false},
    };
    for (const Case& c : cases) {
        const std::optional<QString> why = violation(QString::fromUtf8(c.from), QString::fromUtf8(c.included));
        EXPECT_EQ(!why.has_value(), c.allowed)
            << c.from << " -> " << c.included << ": " << why.value_or(u"allowed"_s).toStdString();
    }
}

TEST(IncludeLayers, NoIncludeOfTheTreePointsUpward) {
    const QString root = sourceRoot();
    ASSERT_FALSE(root.isEmpty()) << "TARVESK_SOURCE_DIR is not set";
    const QList<Include> includes = includesOfTree(root);
    ASSERT_FALSE(includes.isEmpty());

    QSet<QString> exceptionsUsed;
    for (const Include& include : includes) {
        const std::optional<QString> why = violation(include.file, include.included);
        if (!why) continue;
        if (knownExceptions().contains(include.included)) {
            exceptionsUsed.insert(include.included);
            continue;
        }
        ADD_FAILURE() << include.file.toStdString() << ':' << include.line << " includes "
                      << include.included.toStdString() << ": " << why->toStdString();
    }
    for (const QString& header : knownExceptions())
        EXPECT_TRUE(exceptionsUsed.contains(header))
            << header.toStdString() << " is no longer included across layers: remove it from knownExceptions";
}

TEST(IncludeLayers, EverySourceLiesInALayer) {
    const QString root = sourceRoot();
    ASSERT_FALSE(root.isEmpty()) << "TARVESK_SOURCE_DIR is not set";
    for (const QString& top : checkedRoots()) {
        QDirIterator files(root + u'/' + top, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString relative = files.next().mid(root.size() + 1);
            EXPECT_TRUE(placeOf(relative).has_value()) << relative.toStdString() << " is in no layer of the table";
        }
    }
}

}  // namespace
}  // namespace tarvesk
