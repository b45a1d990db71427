/*
 * Pins how query values are percent-encoded and how a whole query is built from names and values.
 * The table sends single values through component() and compares the exact text. The last test
 * passes pairs through setQuery() and reads them back with QUrlQuery, so that escaping and
 * decoding are shown to agree.
 */
#include "common/QueryEncoding.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using common::QueryEncoding;

namespace {

struct EncodingCase {
    const char* name;
    QString value;
    // ASCII only: a character beyond it is expected as its escaped UTF-8 bytes, so ë becomes
    // %C3%AB.
    const char* encoded;
};

class QueryEncodingComponent : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(QueryEncodingComponent, EscapesWhatAServerCouldMisread) {
    const EncodingCase& c = GetParam();
    EXPECT_EQ(QueryEncoding::component(c.value), QString::fromLatin1(c.encoded));
}

// Many servers read a raw + as a space, so Etc/GMT+5 would arrive as "Etc/GMT 5". A raw & would
// split the pair, # would end the query and % would start an escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryEncodingComponent,
    ::testing::Values(EncodingCase{"plain", QStringLiteral("Europe/London"), "Europe/London"},
                      EncodingCase{"plusIsEscaped", QStringLiteral("Etc/GMT+5"), "Etc/GMT%2B5"},
                      EncodingCase{"minusStays", QStringLiteral("Etc/GMT-14"), "Etc/GMT-14"},
                      EncodingCase{"spaceAndAmpersand", QStringLiteral("Ann & Bo"), "Ann%20%26%20Bo"},
                      EncodingCase{"equalsHashPercent", QStringLiteral("a=b#c%d"), "a%3Db%23c%25d"},
                      EncodingCase{"unreservedStay", QStringLiteral("A-z_0.9~"), "A-z_0.9~"},
                      EncodingCase{"safeDelimitersStay", QStringLiteral("!$'()*,;:@/?"), "!$'()*,;:@/?"},
                      EncodingCase{"lineBreak", QStringLiteral("a\r\nb"), "a%0D%0Ab"},
                      EncodingCase{"nonAsciiAsUtf8", QStringLiteral("Zoë"), "Zo%C3%AB"},
                      EncodingCase{"empty", QString(), ""}),
    testsupport::CaseName());

TEST(QueryEncoding, KeepsOrderAndSurvivesTheUrlRoundTrip) {
    // The old query is there to show that setQuery replaces it and does not append.
    QUrl url(QStringLiteral("https://example.org/base/api?old=1"));
    QueryEncoding::setQuery(url, {{QStringLiteral("timeZone"), QStringLiteral("Etc/GMT+5")},
                                  {QStringLiteral("locale"), QStringLiteral("en")},
                                  {QStringLiteral("u"), QStringLiteral("a b&c=d")}});
    // The exact bytes also show that nothing is escaped twice, which would turn %2B into %252B.
    EXPECT_EQ(url.toEncoded(),
              QByteArray("https://example.org/base/api?timeZone=Etc/GMT%2B5&locale=en&u=a%20b%26c%3Dd"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("timeZone"), QUrl::FullyDecoded),
              QStringLiteral("Etc/GMT+5"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded), QStringLiteral("a b&c=d"));

    // No pairs means no query at all: hasQuery() would still be true for a bare question mark.
    QueryEncoding::setQuery(url, {});
    EXPECT_FALSE(url.hasQuery());
}

}  // namespace
