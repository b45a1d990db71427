#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace common {

// Qt sends a raw header value as it is: a CR or LF in it starts a header of the sender's
// choosing, a NUL cuts it short. Every value built from outside data (a token, a cookie)
// goes through here on its way into a request.
[[nodiscard]] bool isSafeHeaderValue(QByteArrayView value);

// `prefix` + `value` in UTF-8 ("Bearer " + token), or nothing when the value holds a CR, LF
// or NUL.
[[nodiscard]] std::optional<QByteArray> headerValue(QByteArrayView prefix, const QString& value);

}  // namespace common
