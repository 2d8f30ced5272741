#pragma once

// Helpers shared by the call-service library's sources (not installed).

#include <QString>
#include <QVariantMap>

namespace callservice {

// A text of the localisation tables, keyed by its Chinese wording; the key itself when the
// tables have none.
QString text(const char* key);

// A diagnostic line (written only in the common library's debug mode).
void diag(const QString& line);

// The signed-in user's identity for the call server: "userid", "sessionid", "name",
// "numType" "MAC", "num" (media-engine user id). Missing values go out as "" and 0.
QVariantMap ownIdentity(const QString& sessionId);

// A null text as "", so a missing value is sent as an empty one.
inline QString orEmpty(const QString& value) { return value.isNull() ? QStringLiteral("") : value; }

} // namespace callservice
