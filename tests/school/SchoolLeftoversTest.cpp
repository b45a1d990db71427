// What runs of the app that ended in the middle of a conversion, a save or an import left is
// removed at the next start; what a run still going (a second instance) is doing stays.
#include "common/FileRemoval.h"
#include "common/TemporaryFolder.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocStore.h"

#include "SchoolTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QUuid>

#include <memory>

namespace {

// A run of the app in a process of its own that made work entries (helpers/RunOwnerProbe.cpp).
class OwnerRun {
public:
    OwnerRun(const QStringList& prefixes, const QStringList& fileFolders) {
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/run_owner_probe"),
                        prefixes + QStringList{QStringLiteral("--")} + fileFolders);
        EXPECT_TRUE(m_process.waitForStarted());
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.endsWith("ready\n") || m_process.state() == QProcess::NotRunning;
            },
            120000));
        const QList<QByteArray> lines = m_output.split('\n');
        EXPECT_EQ(lines.size(), 1 + prefixes.size() + fileFolders.size() + 2) << m_output.toStdString();
        tag = QString::fromUtf8(lines.value(0));
        for (qsizetype i = 1; i < lines.size() - 2; ++i) EXPECT_FALSE(lines[i].isEmpty()) << "nothing made";
    }
    ~OwnerRun() { kill(); }
    OwnerRun(const OwnerRun&) = delete;
    OwnerRun& operator=(const OwnerRun&) = delete;

    // As a forced quit or a crash: nothing of the run cleans up.
    void kill() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished();
    }

    QString tag;

private:
    QProcess m_process;
    QByteArray m_output;
};

// Every entry under the folders whose name holds `text`.
QStringList entriesNaming(const QStringList& folders, const QString& text) {
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().contains(text)) found.append(path);
        }
    }
    found.sort();
    return found;
}

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The test binary's other tests share the home: nothing made here stays.
class SchoolLeftovers : public ::testing::Test {
protected:
    void TearDown() override {
        QDir(SchoolDocStore::root()).removeRecursively();
        for (const QString& entry : QDir(common::TemporaryFolder::path())
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.startsWith(QLatin1String("orvanta-")) || entry.startsWith(QLatin1String("download-")))
                common::removeEntry(common::TemporaryFolder::path() + u'/' + entry);
        }
    }
};

TEST_F(SchoolLeftovers, WhatEndedRunsLeftGoesAtStartAndWhatRunningOnesDoStays) {
    const QString temporary = common::TemporaryFolder::path();
    const QString store = SchoolDocStore::root();
    const QString drafts = SchoolDocStore::draftsFolder();
    const QString originals = SchoolDocStore::originalsFolder();
    const QString keyFolder = originals + QStringLiteral("/essay");
    // The key's own files, which nothing may touch.
    const QStringList keyFiles{drafts + QStringLiteral("/essay.docx"), drafts + QStringLiteral("/essay.json"),
                               keyFolder + QStringLiteral("/essay.pdf")};
    for (const QString& file : keyFiles) schooltest::writeFile(file, "kept");

    const QStringList prefixes{QStringLiteral("orvanta-lo-profile"), QStringLiteral("orvanta-lo-input"),
                               QStringLiteral("orvanta-open"), QStringLiteral("orvanta-draft")};
    OwnerRun ended(prefixes, {store, drafts, keyFolder});
    OwnerRun running(prefixes, {store, drafts, keyFolder});
    ended.kill();
    ASSERT_FALSE(ended.tag.isEmpty());
    ASSERT_FALSE(running.tag.isEmpty());
    // An import's staging folder and a key's folder on its way out, as each run names them.
    for (const QString& tag : {ended.tag, running.tag}) {
        ASSERT_TRUE(QDir().mkpath(originals + QStringLiteral("/.essay.import-") + tag + u'-' + upperUuid() +
                                  QStringLiteral("/inner")));
        ASSERT_TRUE(QDir().mkpath(originals + QStringLiteral("/.essay.replaced-") + tag + u'-' +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    // Made before names carried their run: leftovers too.
    const QStringList untagged{temporary + QStringLiteral("/orvanta-lo-profile-") + upperUuid(),
                               temporary + QStringLiteral("/orvanta-open-") + upperUuid(),
                               originals + QStringLiteral("/.essay.import-") + upperUuid()};
    for (const QString& folder : untagged) ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/user")));
    schooltest::writeFile(drafts + QStringLiteral("/.new-0123456789abcdef"), "half");
    // Neither the converter's nor the store's, and this run's own.
    const std::optional<QString> unrelated =
        common::TemporaryFolder::createFolder(QStringLiteral("download"));
    const std::optional<QString> mine =
        common::TemporaryFolder::createOwnedFolder(QStringLiteral("orvanta-open"));
    ASSERT_TRUE(unrelated && mine);

    const QStringList searched{temporary, store};
    const QStringList endedBefore = entriesNaming(searched, ended.tag);
    const QStringList runningBefore = entriesNaming(searched, running.tag);
    // Four folders, three half-written files, two staging folders and the run's lock.
    ASSERT_GE(endedBefore.size(), 10) << endedBefore.join(u'\n').toStdString();
    ASSERT_GE(runningBefore.size(), 10) << runningBefore.join(u'\n').toStdString();

    LibreOffice::removeLeftovers();
    SchoolDocStore::removeLeftovers();

    EXPECT_EQ(entriesNaming(searched, ended.tag).join(u'\n').toStdString(), "");
    EXPECT_EQ(entriesNaming(searched, running.tag).join(u'\n').toStdString(),
              runningBefore.join(u'\n').toStdString());
    for (const QString& folder : untagged) EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(drafts + QStringLiteral("/.new-0123456789abcdef")));
    for (const QString& kept : keyFiles + QStringList{*unrelated, *mine})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // Once the other run has ended too, the next start removes its entries as well.
    running.kill();
    LibreOffice::removeLeftovers();
    SchoolDocStore::removeLeftovers();
    EXPECT_EQ(entriesNaming(searched, running.tag).join(u'\n').toStdString(), "");
}

}  // namespace
