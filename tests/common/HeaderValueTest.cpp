/*
 * Checks that a value is joined to its prefix as UTF-8 bytes, and refused when it holds a CR, LF
 * or NUL at any position.
 */
#include "common/HeaderValue.h"

#include <gtest/gtest.h>

namespace {

TEST(HeaderValue, RefusesLineBreaksAndNulAnywhere) {
    using common::headerValue;
    EXPECT_EQ(headerValue("Bearer ", QStringLiteral("abc.DEF-123_~+/=")),
              QByteArray("Bearer abc.DEF-123_~+/="));
    // Other characters are the server's business; only these three can split or cut a header.
    EXPECT_EQ(headerValue("", QStringLiteral("t\u00e9 x\ty")), QByteArray("t\xc3\xa9 x\ty"));
    for (const QString& value :
         {QStringLiteral("a\r\nX-Injected: yes"), QStringLiteral("a\nb"), QStringLiteral("a\rb"),
          QString(QStringLiteral("ab")).insert(1, QChar(0)), QStringLiteral("\n"), QStringLiteral("abc\r")}) {
        EXPECT_FALSE(headerValue("Bearer ", value).has_value()) << value.toStdString();
    }
    // The explicit length carries the view past the NUL: ov_session=a is 12 bytes, the NUL and b
    // make 14.
    EXPECT_FALSE(common::isSafeHeaderValue(QByteArrayView("ov_session=a\0b", 14)));
    EXPECT_TRUE(common::isSafeHeaderValue(QByteArrayView()));
}

}  // namespace
