// School documents that another program replaced with something that is no plain file: opened by
// a run of the app of its own (helpers/SchoolStoreRun.cpp), whose end shows that no worker is
// held by the file, with a stand-in office suite on the PATH that notes whether it was started.
#include "BoundedRun.h"
#include "OddFiles.h"
#include "SchoolTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

QString storePath(const QString& relative) {
    return schooltest::homePath(QStringLiteral(".orvanta/school-docs/") + relative);
}

struct Row {
    const char* name;
    const char* document;  // under the store
    bool fifo;             // else a link to /dev/zero
};

// The open answers as for any document it cannot read: a blank page that names the file and says
// the conversion failed. The office suite is never started on it, the file is never opened to
// wait or read without end, the log says why once, and the run ends as the app's quit ends it.
TEST(SchoolDocFiles, ADocumentThatIsNoPlainFileOpensAsAFailedConversionAndTheRunEnds) {
    for (const Row& row :
         {Row{"a Word draft as a FIFO", "drafts/essay.docx", true},
          Row{"a Word draft as a link to /dev/zero", "drafts/essay.docx", false},
          Row{"a text original as a FIFO", "originals/essay/notes.txt", true},
          Row{"a text original as a link to /dev/zero", "originals/essay/notes.txt", false}}) {
        QDir(storePath(QString())).removeRecursively();
        QTemporaryDir suite;
        const QString started = suite.filePath(QStringLiteral("started"));
        schooltest::writeFile(suite.filePath(QStringLiteral("soffice")),
                              "#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\nexit 1\n");
        QFile::setPermissions(suite.filePath(QStringLiteral("soffice")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        testsupport::Fifo fifo;
        ASSERT_TRUE(fifo.made());
        const QString document = storePath(QString::fromLatin1(row.document));
        ASSERT_TRUE(row.fifo ? fifo.placeAt(document)
                             : testsupport::makeLink(document, QStringLiteral("/dev/zero")))
            << row.name;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           suite.path() + u':' + environment.value(QStringLiteral("PATH")));
        const testsupport::BoundedRun run = testsupport::runWithinMemory(
            QCoreApplication::applicationDirPath() + QStringLiteral("/school_store_run"),
            {QStringLiteral("requests"), QStringLiteral(R"({"action": "open", "key": "essay"})")},
            environment, qint64(1) << 30);

        EXPECT_FALSE(run.overMemory) << row.name;
        EXPECT_TRUE(run.ended) << row.name;
        EXPECT_EQ(run.exitCode, 0) << row.name;
        const QJsonObject expected{{"source", "blank"},
                                   {"html", ""},
                                   {"fileName", QFileInfo(document).fileName()},
                                   {"conversionFailed", true}};
        EXPECT_EQ(
            run.output.trimmed().toStdString(),
            QJsonDocument(QJsonObject{{"result", expected}}).toJson(QJsonDocument::Compact).toStdString())
            << row.name;
        EXPECT_FALSE(QFileInfo::exists(started)) << row.name << ": the office suite was started on it";
        EXPECT_FALSE(fifo.wasOpenedForReading()) << row.name;
        const QByteArray refusal = QFile::encodeName(document) + " is not read: not a plain file";
        EXPECT_EQ(run.errors.count(refusal), 1) << row.name << "\n" << run.errors.toStdString();
    }
    QDir(storePath(QString())).removeRecursively();
}

}  // namespace
