/*
 * Signs and checks HS256 tokens: three base64url parts joined by dots, holding header, claims and
 * a MAC keyed with the codec's secret. Signing and verifying share the part helpers and mac().
 * Verification goes from shape to algorithm to signature, and reads the claims and their expiry
 * only once the signature matches.
 */
#include "server/jwt_codec.h"

#include "server/password_hasher.h"

#include <sodium.h>

#include <QJsonDocument>
#include <QList>

namespace tarvesk::server {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encodePart(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
}

std::optional<QByteArray> decodePart(const QByteArray& part) {
    // Without the abort option Qt skips invalid characters, so altered text could still decode.
    auto decoded =
        QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<QJsonObject> decodeObject(const QByteArray& part) {
    const std::optional<QByteArray> bytes = decodePart(part);
    if (!bytes) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace

JwtCodec::JwtCodec(QByteArray secret)
    : secret_(std::move(secret)) {}

QByteArray JwtCodec::mac(const QByteArray& signingInput) const { return hmacSha256(secret_, signingInput); }

QByteArray JwtCodec::sign(const QJsonObject& claims) const {
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QByteArray signingInput = encodePart(header) + '.' + encodePart(claims);
    return signingInput + '.' + mac(signingInput).toBase64(kBase64Url);
}

JwtCodec::Result JwtCodec::verify(const QByteArray& token, qint64 nowSec) const {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return {};
    const std::optional<QJsonObject> header = decodeObject(parts.at(0));
    // The algorithm is fixed here, so a token cannot choose another, such as "none".
    if (!header || header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256")) return {};
    const std::optional<QByteArray> signature = decodePart(parts.at(2));
    // Computed over the parts as received, since encoding the JSON again could give different
    // bytes.
    const QByteArray expected = mac(parts.at(0) + '.' + parts.at(1));
    // Sizes are compared first because sodium_memcmp reads the same length from both buffers; its
    // constant time does not reveal how many bytes matched.
    if (!signature || signature->size() != expected.size() ||
        sodium_memcmp(signature->constData(), expected.constData(), size_t(expected.size())) != 0)
        return {};
    const std::optional<QJsonObject> claims = decodeObject(parts.at(1));
    // A missing or non-numeric expiry is refused, so no token is valid forever by omission.
    if (!claims || !claims->value(QStringLiteral("exp")).isDouble()) return {};
    // The expiry second itself is too late: exp 1000 is valid at 999 and expired at 1000.
    if (claims->value(QStringLiteral("exp")).toDouble() <= double(nowSec)) return {Verdict::Expired, {}};
    return {Verdict::Valid, *claims};
}

}  // namespace tarvesk::server
