#pragma once

#include "clncommondevezorur_export.h"

#include <QByteArray>
#include <QString>

namespace corvanel {

// Standard Base64 (RFC 4648 alphabet, "=" padding) on one line, or broken every 64
// characters by "\n" when `separateLines` is set.
CLNCOMMONDEVEZORUR_EXPORT QString base64EncodedString(const QByteArray& data, bool separateLines = false);
// The bytes of Base64 text; white space and line breaks are ignored. Empty, with `ok` false,
// when the text is not Base64.
CLNCOMMONDEVEZORUR_EXPORT QByteArray base64DecodedData(const QString& text, bool* ok = nullptr);

} // namespace corvanel
