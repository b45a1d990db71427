// The settings file the app keeps itself, against QSettings, which wrote it in earlier versions:
// what QSettings wrote reads the same (keys, values and their types), and what the app writes
// is what QSettings would have written and reads back the same in it.
#include "TestHome.h"
#include "common/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>

#include <memory>
#include <vector>

namespace {

using common::UserDefaults;

struct Row {
    const char* key;
    QVariant value;
};

// Every kind of value the app stores, and the kinds QSettings marks in the file.
std::vector<Row> values() {
    return {
        {"llmProvider", QStringLiteral("hosted")},
        {"spokenTipsEnabled", false},
        {"demoRecordingMode", true},
        {"customInstructions", QStringLiteral("  Be brief; use \"quotes\", = signs\tand\nnew lines.  ")},
        {"spokenVoice", QStringLiteral(" Samantha \n")},
        {"coachingSubject", QStringLiteral("mathAA")},
        {"emptyText", QString()},
        {"atSign", QStringLiteral("@home, @work")},
        {"doubleAt", QStringLiteral("@@twice")},
        {"unicode", QStringLiteral("Grüße — 日本語 🙂")},
        {"controls", QStringLiteral("a\x01" "b\x7f" "c\x1b" "1")},
        {"withNul", QString::fromUtf16(u"before\0" "after", 12)},
        {"usageRequestCount", qint64(12345678901)},
        {"usageThisWeekTips", 7},
        {"unsignedCount", 4000000000u},
        {"ratio", 0.1},
        {"negative", -2.5e-12},
        {"orvanta:zevezeda:2024-05-06", QStringList{"first, answer", "@second", "third"}},
        {"orvanta:one-answer", QStringList{"only"}},
        {"orvanta:no-answers", QStringList{}},
        {"mixedList", QVariantList{1, QStringLiteral("two"), true}},
        {"oneVariant", QVariantList{QStringLiteral("alone")}},
        {"usageSpentUSDByProvider", QVariantMap{{"hosted", 1.25}, {"other", 3}}},
        {"bytes", QByteArray("\x00\x01 (raw) \xff\x7f", 11)},
        {"lastSeen", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC)},
        {"area", QRect(1, -2, 30, 40)},
        {"size", QSize(640, 480)},
        {"point", QPoint(-5, 6)},
        {"group/inner", QStringLiteral("in a section")},
        {"General/keyed", QStringLiteral("a section named General")},
        {"clé/ünïcode key", QStringLiteral("escaped names")},
        {"ShellBaseURLOverride", QStringLiteral("https://127.0.0.1:2/path?a=b;c")},
    };
}

QString settingsFolder() {
    return QFileInfo(UserDefaults::filePath()).path();
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSettings as a fresh process would read the file: it keeps what it wrote in memory per file
// name, so it reads a copy under a new name.
std::unique_ptr<QSettings> readWithQSettings(const QString& path) {
    static int copies = 0;
    const QString copy = testsupport::testHome() + QStringLiteral("/as-read-%1.ini").arg(copies++);
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return nullptr;
    return std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

void writeWithQSettings(const QString& path, const std::vector<Row>& rows) {
    QFile::remove(path);
    QSettings settings(path, QSettings::IniFormat);
    for (const Row& row : rows) settings.setValue(QString::fromUtf8(row.key), row.value);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

class UserDefaultsFormat : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::resetUserDefaults();
        QDir().mkpath(settingsFolder());
    }
    void TearDown() override {
        testsupport::resetUserDefaults();
        QFile::remove(m_reference);
    }
    const QString m_reference = testsupport::testHome() + QStringLiteral("/reference.ini");
};

TEST_F(UserDefaultsFormat, AFileQSettingsWroteReadsTheSameValuesAndTypes) {
    writeWithQSettings(UserDefaults::filePath(), values());
    const auto fresh = readWithQSettings(UserDefaults::filePath());
    ASSERT_TRUE(fresh);
    const QSettings& earlier = *fresh;
    for (const Row& row : values()) {
        const QString key = QString::fromUtf8(row.key);
        const QVariant expected = earlier.value(key);
        const QVariant read = UserDefaults::object(key);
        EXPECT_EQ(read.metaType(), expected.metaType()) << row.key;
        EXPECT_EQ(read, expected) << row.key;
        EXPECT_EQ(UserDefaults::contains(key), earlier.contains(key)) << row.key;
    }
    EXPECT_FALSE(UserDefaults::contains(QStringLiteral("absent")));
}

TEST_F(UserDefaultsFormat, WhatItWritesIsWhatQSettingsWroteAndReadsBackInIt) {
    // A key removed that was never there writes nothing, as in QSettings.
    UserDefaults::remove(QStringLiteral("absent"));
    EXPECT_FALSE(QFileInfo::exists(UserDefaults::filePath()));

    writeWithQSettings(m_reference, values());
    for (const Row& row : values()) UserDefaults::set(QString::fromUtf8(row.key), row.value);
    EXPECT_EQ(contentOf(UserDefaults::filePath()), contentOf(m_reference));

    const auto olderRead = readWithQSettings(UserDefaults::filePath());
    const auto referenceRead = readWithQSettings(m_reference);
    ASSERT_TRUE(olderRead && referenceRead);
    const QSettings& older = *olderRead;
    const QSettings& reference = *referenceRead;
    EXPECT_EQ(older.status(), QSettings::NoError);
    EXPECT_EQ(older.allKeys(), reference.allKeys());
    for (const Row& row : values()) {
        const QString key = QString::fromUtf8(row.key);
        EXPECT_EQ(older.value(key).metaType(), reference.value(key).metaType()) << row.key;
        EXPECT_EQ(older.value(key), reference.value(key)) << row.key;
    }

    // A key removed goes with the keys under it, as in QSettings.
    UserDefaults::remove(QStringLiteral("group"));
    UserDefaults::remove(QStringLiteral("usageThisWeekTips"));
    QSettings byQt(m_reference, QSettings::IniFormat);
    byQt.remove(QStringLiteral("group"));
    byQt.remove(QStringLiteral("usageThisWeekTips"));
    byQt.sync();
    EXPECT_EQ(contentOf(UserDefaults::filePath()), contentOf(m_reference));
}

TEST_F(UserDefaultsFormat, AHandWrittenFileReadsAsQSettingsReadsIt) {
    // What a person may have made of the file: comments, quotes, a line carried over, sections
    // twice, odd escapes, a key without a value.
    const QByteArray text =
        "\xef\xbb\xbf; settings\n"
        "[General]\n"
        "  spaced key = value with trailing spaces   \n"
        "quoted=\"  kept  \" , second ; a comment\n"
        "carried=first \\\n  line\n"
        "escapes=\\x41\\101\\q\\t|\\\"\n"
        "hexRun=\\x263a!\n"
        "lone=ends with a backslash \\\n"
        "noValue\n"
        "empty=\n"
        "twice=first\n"
        "[%General]\n"
        "named=in General\n"
        "[Section%20One]\n"
        "sub\\key=slash\n"
        "[general]\n"
        "twice=second\n"
        "list=a,b,,c\n"
        "atList=@Invalid(), @@x\n"
        "bytes=@ByteArray(a\\0b)\n"
        "number=@Size(3 4)\n";
    QFile file(UserDefaults::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
    file.close();

    const auto fresh = readWithQSettings(UserDefaults::filePath());
    ASSERT_TRUE(fresh);
    const QSettings& earlier = *fresh;
    ASSERT_FALSE(earlier.allKeys().isEmpty());
    for (const QString& key : earlier.allKeys()) {
        EXPECT_EQ(UserDefaults::object(key).metaType(), earlier.value(key).metaType()) << key.toStdString();
        EXPECT_EQ(UserDefaults::object(key), earlier.value(key)) << key.toStdString();
    }
    // A change keeps every other key as QSettings would.
    ASSERT_TRUE(QFile::copy(UserDefaults::filePath(), m_reference));
    UserDefaults::set(QStringLiteral("added"), true);
    QSettings byQt(m_reference, QSettings::IniFormat);
    byQt.setValue(QStringLiteral("added"), true);
    byQt.sync();
    EXPECT_EQ(contentOf(UserDefaults::filePath()), contentOf(m_reference));
}

}  // namespace
