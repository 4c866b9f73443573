#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace tarvesk::server {

// HS256 JSON Web Tokens signed with the server's secret.
class JwtCodec {
public:
    enum class Verdict { Valid, Invalid, Expired };
    struct Result {
        Verdict verdict = Verdict::Invalid;
        QJsonObject claims;  // set when valid
    };

    explicit JwtCodec(QByteArray secret);

    QByteArray sign(const QJsonObject& claims) const;
    // Checks the header (HS256 only), the signature and "exp" (seconds since the epoch) against `nowSec`.
    Result verify(const QByteArray& token, qint64 nowSec) const;

private:
    QByteArray mac(const QByteArray& signingInput) const;

    QByteArray secret_;
};

}  // namespace tarvesk::server
