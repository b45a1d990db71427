// The pure rules of the school connection: the runtime manifest, platform ids, school URLs,
// the discovery result line, the watcher-token answer and the page's runtime payload.
#include "school/SchoolWatcherService.h"
#include "school/WatcherRuntimeInstaller.h"
#include "school/WatcherRuntimeManifest.h"
#include "school/WatcherToken.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject goodPart() {
    return QJsonObject{{"name", "node"},
                       {"urls", QJsonArray{"https://mirror.example/node.tgz"}},
                       {"sha256", QString(64, QLatin1Char('a'))},
                       {"size", 10},
                       {"format", "tgz"},
                       {"from", "."},
                       {"to", "node"}};
}

QByteArray manifestWith(const std::function<void(QJsonObject& manifest, QJsonObject& part)>& change) {
    QJsonObject part = goodPart();
    QJsonObject manifest{{"key", "linux-x64-1"}};
    change(manifest, part);
    if (!manifest.contains("parts")) manifest.insert("parts", QJsonArray{part});
    return QJsonDocument(manifest).toJson();
}

struct ManifestCase {
    const char* name;
    std::function<void(QJsonObject&, QJsonObject&)> change;
    bool valid;
};

TEST(WatcherRuntimeManifest, DecodesOnlyManifestsThatPassEveryRule) {
    const std::vector<ManifestCase> cases{
        {"good", [](QJsonObject&, QJsonObject&) {}, true},
        {"extra keys",
         [](QJsonObject& m, QJsonObject& p) {
             m["x"] = 1;
             p["y"] = true;
         },
         true},
        {"no parts", [](QJsonObject& m, QJsonObject&) { m["parts"] = QJsonArray{}; }, false},
        {"plain http",
         [](QJsonObject&, QJsonObject& p) { p["urls"] = QJsonArray{"http://mirror.example/a"}; }, false},
        {"HTTPS in capitals",
         [](QJsonObject&, QJsonObject& p) { p["urls"] = QJsonArray{"HTTPS://mirror.example/a"}; }, false},
        {"no host", [](QJsonObject&, QJsonObject& p) { p["urls"] = QJsonArray{"https:///a"}; }, false},
        {"no urls", [](QJsonObject&, QJsonObject& p) { p["urls"] = QJsonArray{}; }, false},
        {"upper-case digest",
         [](QJsonObject&, QJsonObject& p) { p["sha256"] = QString(64, QLatin1Char('A')); }, false},
        {"short digest", [](QJsonObject&, QJsonObject& p) { p["sha256"] = QString(63, QLatin1Char('a')); },
         false},
        {"size 0", [](QJsonObject&, QJsonObject& p) { p["size"] = 0; }, false},
        {"negative size", [](QJsonObject&, QJsonObject& p) { p["size"] = -5; }, false},
        {"fractional size", [](QJsonObject&, QJsonObject& p) { p["size"] = 1.5; }, false},
        {"unknown format", [](QJsonObject&, QJsonObject& p) { p["format"] = "rar"; }, false},
        {"zip format", [](QJsonObject&, QJsonObject& p) { p["format"] = "zip"; }, true},
        {"to is root", [](QJsonObject&, QJsonObject& p) { p["to"] = "."; }, false},
        {"to escapes", [](QJsonObject&, QJsonObject& p) { p["to"] = "node/../../etc"; }, false},
        {"to absolute", [](QJsonObject&, QJsonObject& p) { p["to"] = "/etc"; }, false},
        {"to doubled slash", [](QJsonObject&, QJsonObject& p) { p["to"] = "a//b/"; }, true},
        {"from escapes", [](QJsonObject&, QJsonObject& p) { p["from"] = "../x"; }, false},
        // A path ends at U+0000 for the file system: the path placed would not be the one checked.
        {"from with U+0000",
         [](QJsonObject&, QJsonObject& p) { p["from"] = QStringLiteral("dist") + QChar(u'\0') + "x"; }, false},
        {"to with U+0000",
         [](QJsonObject&, QJsonObject& p) { p["to"] = QStringLiteral("node") + QChar(u'\0') + "x"; }, false},
        {"marker with U+0000",
         [](QJsonObject&, QJsonObject& p) {
             p["markers"] = QJsonArray{QStringLiteral("bin") + QChar(u'\0') + "x"};
         },
         false},
        {"null markers", [](QJsonObject&, QJsonObject& p) { p["markers"] = QJsonValue(); }, true},
        {"bad marker",
         [](QJsonObject&, QJsonObject& p) {
             p["markers"] = QJsonArray{"ok", ".."};
         },
         false},
        {"key 121 characters",
         [](QJsonObject& m, QJsonObject&) { m["key"] = QString(121, QLatin1Char('k')); }, false},
        {"key 120 characters",
         [](QJsonObject& m, QJsonObject&) { m["key"] = QString(120, QLatin1Char('k')); }, true},
        {"key with a slash", [](QJsonObject& m, QJsonObject&) { m["key"] = "a/b"; }, false},
        {"key with a space", [](QJsonObject& m, QJsonObject&) { m["key"] = "a b"; }, false},
        {"key is ..", [](QJsonObject& m, QJsonObject&) { m["key"] = ".."; }, false},
        {"part name escapes", [](QJsonObject&, QJsonObject& p) { p["name"] = "../node"; }, false},
        {"missing sha256", [](QJsonObject&, QJsonObject& p) { p.remove("sha256"); }, false},
        {"size as text", [](QJsonObject&, QJsonObject& p) { p["size"] = "10"; }, false},
        // A final line break is a character outside every set, not the end of the text.
        {"key ends in a line break", [](QJsonObject& m, QJsonObject&) { m["key"] = "k1\n"; }, false},
        {"part name ends in a line break", [](QJsonObject&, QJsonObject& p) { p["name"] = "p\n"; }, false},
        {"digest ends in a line break",
         [](QJsonObject&, QJsonObject& p) { p["sha256"] = QString(64, QLatin1Char('a')) + "\n"; }, false},
    };
    for (const ManifestCase& c : cases) {
        EXPECT_EQ(WatcherRuntimeManifest::decode(manifestWith(c.change)).has_value(), c.valid) << c.name;
    }
    EXPECT_FALSE(WatcherRuntimeManifest::decode("{not json").has_value());
}

TEST(WatcherRuntimeManifest, AbsentNullAndEmptyMarkersMeanNoneAndWriteBackTheSameKeys) {
    const auto decoded = WatcherRuntimeManifest::decode(manifestWith([](QJsonObject&, QJsonObject&) {}));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->parts.front().markers.has_value());
    EXPECT_FALSE(decoded->toJson()["parts"].toArray()[0].toObject().contains("markers"));
    EXPECT_EQ(WatcherRuntimeManifest::decode(QJsonDocument(decoded->toJson()).toJson()), decoded);
}

TEST(WatcherRuntimeManifest, TheShippedManifestIsValid) {
    WatcherRuntimeInstaller::setBundledRootForTesting({});
    EXPECT_TRUE(WatcherRuntimeInstaller::shippedManifest().has_value());
}

TEST(SchoolWatcherRules, PlatformIdsAreLowerCaseWithSingleDashesAndAtMost80Characters) {
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("  My School LMS \n"), QStringLiteral("my-school-lms")},
        {QStringLiteral("AP Bio / IB"), QStringLiteral("ap-bio-ib")},
        {QStringLiteral("***"), QString()},
        {QStringLiteral("--canvas--"), QStringLiteral("canvas")},
        {QStringLiteral("Zürich_2"), QStringLiteral("z-rich_2")},
        {QString(200, QLatin1Char('a')), QString(80, QLatin1Char('a'))},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(SchoolWatcherService::normalizedPlatformID(text), id) << text.toStdString();
}

TEST(SchoolWatcherRules, OnlySecureOrLoopbackSchoolURLsWithoutCredentialsPass) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://portal.school.example/login", true},
        {"https://portal.school.example:8443/", true},
        {"http://localhost:3000/", true},
        {"http://127.0.0.1/portal", true},
        {"http://portal.school.example/", false},
        {"ftp://portal.school.example/", false},
        {"portal.school.example/login", false},
        {"https://student:secret@portal.school.example/", false},
        {"https://student@portal.school.example/", false},
    };
    for (const auto& [text, ok] : cases) {
        bool passed = true;
        try {
            SchoolWatcherService::validateSchoolURL(QUrl(QString::fromLatin1(text)));
        } catch (const SchoolWatcherError& error) {
            passed = false;
            EXPECT_EQ(error.description(), QStringLiteral("School sign-in must use a secure HTTPS URL."));
        }
        EXPECT_EQ(passed, ok) << text;
    }
}

TEST(SchoolWatcherRules, TheLastResultLineOfADiscoveryRunCounts) {
    const QString good = QStringLiteral(
        "ORVANTA_SCHOOL_CONNECTED\t{\"platformId\":\"canvas\",\"platformLabel\":\"Canvas\",\"origin\":"
        "\"https://"
        "s.example\",\"profileKey\":\"canvas\",\"connectedAt\":\"2025-01-31T08:15:00Z\"}");
    const QString other = QString(good).replace(QStringLiteral("canvas"), QStringLiteral("moodle"));
    const auto parsed = SchoolWatcherService::parseDiscoveryOutput(
        QStringLiteral("noise\r\n") + good + QChar(0x2028) + other + QStringLiteral("\n\n"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->platformId, QStringLiteral("moodle"));
    EXPECT_FALSE(parsed->schoolLabel.has_value());
    // A broken last line hides a good earlier one; no marker or a space instead of the tab gives none.
    EXPECT_FALSE(
        SchoolWatcherService::parseDiscoveryOutput(good + QStringLiteral("\nORVANTA_SCHOOL_CONNECTED\t{")));
    EXPECT_FALSE(SchoolWatcherService::parseDiscoveryOutput(QStringLiteral("all done\n")));
    EXPECT_FALSE(SchoolWatcherService::parseDiscoveryOutput(
        QString(good).replace(QLatin1Char('\t'), QLatin1Char(' '))));
}

TEST(WatcherTokenRules, OnlyA200WithAPrefixedTokenOf9To200CharactersIsAccepted) {
    const auto body = [](const QString& token) {
        return QJsonDocument(QJsonObject{{"token", token}}).toJson();
    };
    const QString nine = QStringLiteral("owt") + QString(6, QLatin1Char('x'));
    EXPECT_EQ(WatcherToken::parseWatcherTokenResponse(body(nine), 200), nine);
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse(body(nine.chopped(1)), 200));
    EXPECT_TRUE(WatcherToken::parseWatcherTokenResponse(body(nine + QString(191, QLatin1Char('y'))), 200));
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse(body(nine + QString(192, QLatin1Char('y'))), 200));
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse(body(QStringLiteral("abcdefghijk")), 200));
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse(body(nine), 201));
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse(body(nine), 204));
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse("[\"owtxxxxxxxx\"]", 200));
    EXPECT_FALSE(WatcherToken::parseWatcherTokenResponse("{\"token\": 12345678901}", 200));
}

TEST(WatcherRuntimeState, ThePageSeesProgressRoundedToHundredthsAndBundledAsReady) {
    const auto progress = [](double fraction) {
        return WatcherRuntimeState::downloading(fraction).bridgePayload().value("progress").toDouble();
    };
    EXPECT_DOUBLE_EQ(progress(0.125), 0.13);
    EXPECT_DOUBLE_EQ(progress(0.994), 0.99);
    EXPECT_DOUBLE_EQ(progress(1.0), 1.0);
    EXPECT_EQ(WatcherRuntimeState::of(WatcherRuntimeState::Kind::bundled).bridgePayload(),
              (QVariantMap{{"state", "ready"}}));
    EXPECT_EQ(WatcherRuntimeState::failed("No space").bridgePayload(),
              (QVariantMap{{"state", "failed"}, {"message", "No space"}}));
}

}  // namespace
