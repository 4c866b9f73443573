/*
 * Turns the command line and the environment into one ServerSettings value, or throws at the first
 * problem found. parse() first collects the flags into a map, then resolves each setting through a
 * lookup that falls back to the environment variable listed beside the flag in options(). Optional
 * settings that come out empty keep the defaults of the struct, while the database path, the
 * anonymous key and the token secret must not be empty.
 */
#include "server/server_settings.h"

#include <QHash>
#include <QRegularExpression>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kMinSecretBytes = 32;

// With takesValue false the flag stands alone and is recorded as "1", the same text its
// environment variable would use.
struct Option {
    QString flag;
    QString variable;
    bool takesValue = true;
};

const QList<Option>& options() {
    static const QList<Option> list = {
        {u"--db"_s, u"TARVESK_SERVER_DB"_s},
        {u"--port"_s, u"TARVESK_SERVER_PORT"_s},
        {u"--bind"_s, u"TARVESK_SERVER_BIND"_s},
        {u"--demo"_s, u"TARVESK_SERVER_DEMO"_s, false},
        {u"--updates"_s, u"TARVESK_SERVER_UPDATES_DIR"_s},
        {u"--anon-key"_s, u"TARVESK_SERVER_ANON_KEY"_s},
        {u"--jwt-expiry"_s, u"TARVESK_SERVER_JWT_EXPIRY"_s},
        {u"--history-days"_s, u"TARVESK_SERVER_HISTORY_DAYS"_s},
        {u"--sign-in-domain"_s, u"TARVESK_SERVER_SIGNIN_DOMAIN"_s},
        {u"--no-reading"_s, u"TARVESK_SERVER_NO_READING"_s, false},
    };
    return list;
}

// As it never returns, callers may go on as if the check had passed; parse() dereferences the
// option it found right after such a check.
[[noreturn]] void fail(const QString& message) { throw SettingsError(message.toStdString()); }

// Both limits are inclusive. Port "70000" parses but exceeds 65535 and is refused; text that is
// empty, not a number or too large for 64 bits clears ok and is refused as well.
qint64 number(const QString& text, const QString& name, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        fail(name + u" must be a whole number from "_s + QString::number(min) + u" to "_s + QString::number(max) +
             u", not \""_s + text + u'"');
    return value;
}

}  // namespace

// Written by hand, apart from options(), so a new flag has to be added in both places.
QString ServerSettings::usage() {
    return u"usage: tarvesk-server --db FILE [--port N] [--bind ADDR] [--demo] [--updates DIR]"
           " [--anon-key KEY] [--jwt-expiry SECONDS] [--history-days N] [--sign-in-domain DOMAIN] [--no-reading]\n"
           "environment: TARVESK_SERVER_JWT_SECRET (required), TARVESK_SERVER_ANON_KEY (unless --anon-key),"
           " TARVESK_SERVER_DEMO_PASSWORD, and TARVESK_SERVER_DB, _PORT, _BIND, _DEMO, _UPDATES_DIR,"
           " _JWT_EXPIRY, _HISTORY_DAYS, _SIGNIN_DOMAIN, _NO_READING for the flags"_s;
}

// The arguments must come without the program name, since every entry that is not a flag's value
// has to match a flag.
ServerSettings ServerSettings::parse(const QStringList& arguments, const QProcessEnvironment& environment) {
    // A repeated flag overwrites the earlier one: --port 1 --port 2 gives 2.
    QHash<QString, QString> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const auto option =
            std::find_if(options().begin(), options().end(), [&](const Option& o) { return o.flag == argument; });
        if (option == options().end()) fail(u"unknown argument \""_s + argument + u"\"\n"_s + usage());
        if (!option->takesValue) {
            given.insert(option->flag, u"1"_s);
            continue;
        }
        if (i + 1 >= arguments.size()) fail(argument + u" needs a value\n"_s + usage());
        given.insert(option->flag, arguments.at(++i));
    }
    // A flag that was given wins even when its value is empty, so an empty --port hides the
    // variable and leaves the default port.
    auto value = [&](const QString& flag) -> QString {
        if (given.contains(flag)) return given.value(flag);
        for (const Option& option : options())
            if (option.flag == flag) return environment.value(option.variable);
        return {};
    };

    ServerSettings settings;
    settings.databasePath = value(u"--db"_s);
    if (settings.databasePath.isEmpty()) fail(u"no database file: give --db FILE or TARVESK_SERVER_DB\n"_s + usage());
    if (const QString port = value(u"--port"_s); !port.isEmpty())
        settings.port = int(number(port, u"the port"_s, 0, 65535));
    if (const QString bind = value(u"--bind"_s); !bind.isEmpty()) settings.bindAddress = bind;
    // Empty and "0" mean off and any other text means on. The bare flag, stored as "1", therefore
    // overrides a variable set to 0.
    const QString demo = value(u"--demo"_s);
    settings.demo = !demo.isEmpty() && demo != u"0"_s;
    settings.updatesDir = value(u"--updates"_s);
    const QString noReading = value(u"--no-reading"_s);
    settings.readingEnabled = noReading.isEmpty() || noReading == u"0"_s;
    // The upper limit is seven days, 604800 seconds.
    if (const QString expiry = value(u"--jwt-expiry"_s); !expiry.isEmpty())
        settings.accessTokenSeconds = number(expiry, u"the token lifetime"_s, 1, 86400 * 7);
    if (const QString days = value(u"--history-days"_s); !days.isEmpty())
        settings.historyDays = int(number(days, u"the history window in days"_s, 1, 36500));
    if (const QString domain = value(u"--sign-in-domain"_s); !domain.isEmpty()) {
        // The anchored pattern must match the whole text: "plant.local" passes, while
        // "Plant.local", ".local" and "a..b" are refused because each part between dots needs at
        // least one allowed character.
        static const QRegularExpression kDomain(QRegularExpression::anchoredPattern(u"[a-z0-9-]+(\\.[a-z0-9-]+)*"_s));
        if (!kDomain.match(domain).hasMatch())
            fail(u"the sign-in domain must be lower-case letters, digits, dots and hyphens, not \""_s + domain + u'"');
        settings.signInDomain = domain;
    }

    settings.anonKey = value(u"--anon-key"_s).toUtf8();
    if (settings.anonKey.isEmpty()) fail(u"no anonymous key: set TARVESK_SERVER_ANON_KEY or give --anon-key"_s);
    settings.jwtSecret = environment.value(u"TARVESK_SERVER_JWT_SECRET"_s).toUtf8();
    if (settings.jwtSecret.isEmpty())
        fail(u"no token secret: set TARVESK_SERVER_JWT_SECRET (there is no built-in one)"_s);
    // The size counts UTF-8 bytes, not characters: 16 letters of two bytes each reach the 32.
    if (settings.jwtSecret.size() < kMinSecretBytes)
        fail(u"TARVESK_SERVER_JWT_SECRET is too short: HS256 needs at least "_s + QString::number(kMinSecretBytes) +
             u" bytes"_s);
    // Stays empty when the variable is unset; that is no error here.
    settings.demoPassword = environment.value(u"TARVESK_SERVER_DEMO_PASSWORD"_s);
    return settings;
}

}  // namespace tarvesk::server
