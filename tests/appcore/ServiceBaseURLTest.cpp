/*
 * Checks which base URL the service resolver returns for a stored override, and when it falls back
 * to the built-in one. The table test stores or removes one key in the user defaults and compares
 * the resolved URL. The live test changes that key through the defaults store and then by
 * rewriting its file. Both work on the same persistent key, so each has to leave it removed for
 * the next.
 */
#include "appcore/BuiltIn.h"
#include "appcore/ServiceBaseURL.h"
#include "common/UserDefaults.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

const QString overrideKey = QStringLiteral("ShellBaseURLOverride");

struct BaseURLCase {
    const char* name;
    std::optional<QString> stored;  // none: key absent
    QString expected;               // empty: the built-in URL
};

class BaseURLResolution : public ::testing::TestWithParam<BaseURLCase> {
protected:
    // Runs after a failed expectation too, so no case's override reaches the next test.
    void TearDown() override { common::UserDefaults::remove(overrideKey); }
};

TEST_P(BaseURLResolution, Resolves) {
    const BaseURLCase& c = GetParam();
    if (c.stored) {
        common::UserDefaults::set(overrideKey, *c.stored);
    } else {
        common::UserDefaults::remove(overrideKey);
    }
    const QString expected = c.expected.isEmpty() ? QString::fromLatin1(BuiltIn::serviceURL) : c.expected;
    EXPECT_EQ(ServiceBaseURL::resolved(), expected);
}

// Accepted values keep their spelling, apart from outer blanks and at most one trailing slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseURLResolution,
    ::testing::Values(BaseURLCase{"absent", std::nullopt, ""}, BaseURLCase{"empty", QString(""), ""},
                      BaseURLCase{"blank", QString(" \n "), ""},
                      BaseURLCase{"trimmedAndOneSlashDropped", QString("  https://staging.example.org/ \n"),
                                  "https://staging.example.org"},
                      BaseURLCase{"twoSlashesKeepOne", QString("https://staging.example.org//"),
                                  "https://staging.example.org/"},
                      BaseURLCase{"pathKept", QString("https://example.org/api/"), "https://example.org/api"},
                      BaseURLCase{"portKept", QString("https://127.0.0.1:8443"), "https://127.0.0.1:8443"},
                      BaseURLCase{"httpRefused", QString("http://example.org"), ""},
                      BaseURLCase{"httpsWithoutHost", QString("https://"), ""},
                      BaseURLCase{"httpsPathOnly", QString("https:///path"), ""},
                      BaseURLCase{"noScheme", QString("example.org"), ""},
                      BaseURLCase{"capitalSchemeKeptAsWritten", QString("HTTPS://Example.ORG/"),
                                  "HTTPS://Example.ORG"},
                      BaseURLCase{"garbage", QString("https://exa mple.org"), ""}),
    testsupport::CaseName());

TEST(ServiceBaseURLLive, ChangesTakeEffectOnTheNextReadEvenFromAnotherWriter) {
    common::UserDefaults::set(overrideKey, QStringLiteral("https://one.example.org"));
    EXPECT_EQ(ServiceBaseURL::resolved(), QStringLiteral("https://one.example.org"));
    {
        // Another program rewriting the file behind our back.
        QFile file(common::UserDefaults::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QFile buffers the write; leaving this block closes the file, so the text is on disk
        // before the next read.
        file.write("[General]\nShellBaseURLOverride=https://two.example.org/\n");
    }
    // A value remembered from the first read would fail here.
    EXPECT_EQ(ServiceBaseURL::resolved(), QStringLiteral("https://two.example.org"));
    common::UserDefaults::remove(overrideKey);
    EXPECT_EQ(ServiceBaseURL::resolved(), QString::fromLatin1(BuiltIn::serviceURL));
}

}  // namespace
