// School documents with the system's office suite doing the real conversions: drafts saved as
// Word documents and opened again, and imported Word, OpenDocument, text and PDF files.
// A conversion takes seconds, so every wait here is generous.
#include "OfficeTestSupport.h"
#include "SchoolTestSupport.h"
#include "TestHome.h"
#include "Wait.h"
#include "common/TemporaryFolder.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocHandler.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using testsupport::waitUntil;

constexpr int docsConversionWaitMs = 300000;

class SchoolDocsOfficeSuite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LibreOffice::soffice().has_value()) << "the office suite is installed by scripts/setup";
        QDir(SchoolDocHandler::root()).removeRecursively();
    }
    void TearDown() override { QDir(SchoolDocHandler::root()).removeRecursively(); }

    // The handler's answers, each its result and its error, to requests sent at once.
    using Answer = std::pair<QJsonValue, QString>;
    QList<Answer> askAll(const QList<QJsonObject>& bodies) {
        auto answers = std::make_shared<QList<std::optional<Answer>>>(bodies.size());
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            m_handler.handle(bodies[i], [answers, i](const QJsonValue& result, const QString& error) {
                (*answers)[i] = Answer{result, error};
            });
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::all_of(answers->begin(), answers->end(),
                                   [](const auto& a) { return a.has_value(); });
            },
            docsConversionWaitMs));
        QList<Answer> given;
        for (const std::optional<Answer>& answer : *answers) given.append(answer.value_or(Answer{}));
        return given;
    }
    QJsonObject ok(const QJsonObject& body) {
        const auto [result, error] = askAll({body}).front();
        EXPECT_EQ(error, QString()) << body.value("action").toString().toStdString();
        return result.toObject();
    }
    QJsonObject importFile(const QString& key, const QString& fileName, const QByteArray& bytes) {
        return ok({{"action", "import"},
                   {"key", key},
                   {"fileName", fileName},
                   {"data", QString::fromLatin1(bytes.toBase64())}});
    }

    SchoolDocHandler m_handler;
    QTemporaryDir m_work;
    officetest::LogOnFailure m_log;
};

TEST_F(SchoolDocsOfficeSuite, ASavedDraftIsAWordDocumentThatOpensAgain) {
    const QJsonObject saved = ok({{"action", "save"},
                                  {"key", "essay"},
                                  {"title", "Essay"},
                                  {"html", "<h1>Macbeth</h1><p>Ambition <b>undoes</b> him.</p>"}});
    EXPECT_EQ(saved.value("fileName"), QStringLiteral("essay.docx"));
    const QString docx = SchoolDocHandler::root() + QStringLiteral("/drafts/essay.docx");
    EXPECT_EQ(saved.value("path"), docx);
    EXPECT_TRUE(schooltest::readFile(docx).startsWith("PK")) << "a Word document is a zip archive";
    EXPECT_FALSE(QFileInfo::exists(SchoolDocHandler::root() + QStringLiteral("/drafts/essay.doc")));
    EXPECT_TRUE(
        QDir(common::TemporaryFolder::path()).entryList({"orvanta-draft-*"}, QDir::AllEntries).isEmpty());

    const QJsonObject opened = ok({{"action", "open"}, {"key", "essay"}});
    EXPECT_EQ(opened.value("source"), QStringLiteral("draft"));
    EXPECT_EQ(opened.value("fileName"), QStringLiteral("essay.docx"));
    const QString html = opened.value("html").toString();
    EXPECT_TRUE(html.contains(QStringLiteral("Macbeth"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("undoes"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<body"))) << "a fragment, not a whole document";

    const QJsonArray drafts = ok({{"action", "list"}}).value("drafts").toArray();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].toObject().value("fileName"), QStringLiteral("essay.docx"));

    // The Word draft goes on as an imported original of another key.
    const QJsonObject imported = importFile("copy", "Essay.DOCX", schooltest::readFile(docx));
    EXPECT_EQ(imported.value("source"), QStringLiteral("original"));
    EXPECT_EQ(imported.value("fileName"), QStringLiteral("Essay.DOCX"));
    EXPECT_TRUE(imported.value("html").toString().contains(QStringLiteral("Ambition")));
}

// The suite is missing at an open: the page is told the Word draft could not be read, and the
// save after it (kept as HTML, which deletes the Word draft) keeps the Word draft under a name
// of its own, where the suite reads it again.
TEST_F(SchoolDocsOfficeSuite, AWordDraftTheSuiteCouldNotReadOutlivesTheNextSave) {
    ok({{"action", "save"}, {"key", "essay"}, {"title", "Essay"}, {"html", "<p>Three weeks of work</p>"}});
    const QString drafts = SchoolDocHandler::root() + QStringLiteral("/drafts/");
    const QByteArray word = schooltest::readFile(drafts + QStringLiteral("essay.docx"));
    ASSERT_TRUE(word.startsWith("PK"));
    {
        LibreOffice::Settings missing;
        missing.executables = QStringList{QDir(m_work.path()).filePath(QStringLiteral("no-soffice"))};
        const LibreOffice::ScopedSettings suiteMissing(missing);
        EXPECT_EQ(
            ok({{"action", "open"}, {"key", "essay"}}),
            (QJsonObject{
                {"source", "blank"}, {"html", ""}, {"fileName", "essay.docx"}, {"conversionFailed", true}}));
        EXPECT_EQ(ok({{"action", "save"}, {"key", "essay"}, {"html", "<p>A line</p>"}}).value("fileName"),
                  QStringLiteral("essay.doc"));
    }
    EXPECT_FALSE(QFileInfo::exists(drafts + QStringLiteral("essay.docx")));
    const QStringList kept = QDir(drafts).entryList({"essay.docx~unread-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(schooltest::readFile(drafts + kept.first()), word);
    EXPECT_TRUE(ok({{"action", "open"}, {"key", "essay"}}).value("html").toString().contains("A line"));
    EXPECT_TRUE(importFile("rescued", "essay.docx", schooltest::readFile(drafts + kept.first()))
                    .value("html")
                    .toString()
                    .contains("Three weeks of work"));
}

TEST_F(SchoolDocsOfficeSuite, ImportedOpenDocumentTextAndPdfFilesOpenAsHtml) {
    // An OpenDocument file, made by the suite from a small HTML page.
    const std::optional<QString> work = common::TemporaryFolder::createFolder(QStringLiteral("odt-source"));
    ASSERT_TRUE(work);
    const QString source = *work + QStringLiteral("/lab.html");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body><p>Titration results</p></body></html>");
    }
    const QString odt =
        testsupport::await(LibreOffice::convert(source, QStringLiteral("odt"), *work), docsConversionWaitMs);
    const QJsonObject fromOdt = importFile("lab", "lab.odt", schooltest::readFile(odt));
    EXPECT_EQ(fromOdt.value("source"), QStringLiteral("original"));
    EXPECT_TRUE(fromOdt.value("html").toString().contains(QStringLiteral("Titration results")));
    QDir(*work).removeRecursively();

    // Text from Windows and from a classic Mac: one paragraph per line either way.
    EXPECT_EQ(importFile("notes", "notes.txt", "one\r\ntwo\rthree & <four>"),
              (QJsonObject{{"source", "original"},
                           {"html", "<p>one</p><p>two</p><p>three &amp; &lt;four></p>"},
                           {"fileName", "notes.txt"}}));

    // A PDF, drawn here with real text in it.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(18);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 6000, 1000), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Photosynthesis notes"));
    }
    const QJsonObject fromPdf = importFile("scan", "Scan.PDF", pdf);
    EXPECT_EQ(fromPdf.value("source"), QStringLiteral("original"));
    EXPECT_EQ(fromPdf.value("fileName"), QStringLiteral("Scan.PDF"));
    EXPECT_TRUE(fromPdf.value("html").toString().contains(QStringLiteral("Photosynthesis")))
        << fromPdf.value("html").toString().toStdString();
}

// A U+0000 in the page's HTML, wherever it stands: the saved draft holds every word, or the
// save answers "failed" and the earlier draft stays as it was. An imported HTML file with one
// opens whole or as a failed conversion.
TEST_F(SchoolDocsOfficeSuite, ADraftWithANulAnywhereKeepsEveryWordOrFails) {
    const QString drafts = SchoolDocHandler::root() + QStringLiteral("/drafts/");
    // The earlier draft of every key; only its bytes count here.
    const QByteArray earlier = "PK earlier draft";

    const QString nul(QChar(0));
    const QList<std::pair<QString, QString>> positions{
        {"text", "<p>Intro" + nul + "</p>"},
        {"tagname", "<p>Intro</p><sp" + nul + "an>x</span>"},
        {"attributename", "<p ti" + nul + "tle=\"t\">Intro</p>"},
        {"quotedvalue", "<p>Intro <a href=\"https://example.org/a" + nul + "b\">link</a></p>"},
        {"unquotedvalue", "<p>Intro <a href=https://example.org/a" + nul + "b>link</a></p>"},
        {"endtag", "<p><b>Intro</b" + nul + "></p>"},
        {"comment", "<p>Intro</p><!-- a" + nul + "b -->"},
        {"instruction", "<p>Intro</p><?x a" + nul + "b?>"},
        {"meta", "<meta charset=\"utf" + nul + "-8\"><p>Intro</p>"},
    };
    const auto holdsEveryWord = [](const QByteArray& text) {
        return text.contains("Intro") && text.contains("Three weeks of work");
    };
    // Conversions take seconds each: every key's save goes at once.
    QList<QJsonObject> saves;
    for (const auto& [key, html] : positions) {
        schooltest::writeFile(drafts + key + QStringLiteral(".docx"), earlier);
        saves.append({{"action", "save"},
                      {"key", key},
                      {"title", "Essay"},
                      {"html", html + QStringLiteral("<p>Three weeks of work</p>")}});
    }
    // An imported file that holds HTML, whatever its name, is read as HTML too: it opens whole
    // or as a failed conversion.
    saves.append({{"action", "import"},
                  {"key", "imported"},
                  {"fileName", "essay.doc"},
                  {"data", QString::fromLatin1(("<html><body><p>Intro <a href=\"x" + QByteArray(1, '\0') +
                                                "y\">link</a></p><p>Three weeks of work</p></body></html>")
                                                   .toBase64())}});
    const QList<Answer> answers = askAll(saves);
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const QString& key = positions[i].first;
        const auto& [saved, error] = answers[i];
        if (!error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("failed")) << key.toStdString();
            EXPECT_EQ(schooltest::readFile(drafts + key + QStringLiteral(".docx")), earlier)
                << key.toStdString();
            continue;
        }
        // A Word draft, or the page's HTML kept when none could be made.
        const QString draft = drafts + saved.toObject().value("fileName").toString();
        const QByteArray text = draft.endsWith(QLatin1String(".docx"))
                                    ? officetest::unzipped(draft, QStringLiteral("word/document.xml"))
                                    : schooltest::readFile(draft);
        EXPECT_TRUE(holdsEveryWord(text)) << key.toStdString() << ": " << text.toStdString();
    }
    const QJsonObject imported = answers.back().first.toObject();
    EXPECT_EQ(answers.back().second, QString());
    EXPECT_TRUE(holdsEveryWord(imported.value("html").toString().toUtf8()) ||
                imported.value("conversionFailed") == QJsonValue(true))
        << imported.value("html").toString().toStdString();
}

// The page's HTML may declare another encoding anywhere in it; the suite would read the rest of
// the draft in that one. The Word file holds the text as the student wrote it, and the ".doc"
// kept when no Word file can be made holds the page's HTML unchanged.
TEST_F(SchoolDocsOfficeSuite, ADraftThatNamesAnotherEncodingIsSavedAsWritten) {
    const QString page = QStringLiteral(
        "<html><head><meta charset=\"windows-1251\">"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head>"
        "<body><p>\u041F\u0440\u0438\u0432\u0435\u0442 caf\u00E9</p>"
        "<meta name=\"content-type\" content=\"text/html; charset=iso-8859-7\"><p>\u00E0 bient\u00F4t</p>"
        "</body></html>");
    const QJsonObject saved = ok({{"action", "save"}, {"key", "essay"}, {"title", "Essay"}, {"html", page}});
    EXPECT_EQ(saved.value("fileName"), QStringLiteral("essay.docx"));

    const QString html = ok({{"action", "open"}, {"key", "essay"}}).value("html").toString();
    EXPECT_TRUE(html.contains(QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442 caf\u00E9")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("\u00E0 bient\u00F4t"))) << html.toStdString();

    // Without a suite the draft is kept as the wrapped page, its <meta>s and all.
    LibreOffice::Settings none;
    none.executables = QStringList{QStringLiteral("/nonexistent/soffice")};
    const LibreOffice::ScopedSettings scoped(none);
    EXPECT_EQ(ok({{"action", "save"}, {"key", "kept"}, {"title", "Kept"}, {"html", page}}).value("fileName"),
              QStringLiteral("kept.doc"));
    const QString kept =
        QString::fromUtf8(schooltest::readFile(SchoolDocHandler::root() + QStringLiteral("/drafts/kept.doc")));
    EXPECT_TRUE(kept.contains(QStringLiteral("<body>") + page + QStringLiteral("</body>"))) << kept.toStdString();
}

// A run of the app whose folder lacks a helper program it installs beside itself, or holds one
// that may not run: saves keep the draft as HTML and imports open as failed conversions, as the
// protocol has them, and the log names the helper, where it was looked for and why it did not
// start.
TEST_F(SchoolDocsOfficeSuite, AHelperThatCannotStartIsNamedInTheLog) {
    struct Case {
        const char* name;
        const char* helper;
        bool present;  // there, but without permission to run
        const char* reason;
    };
    const Case cases[] = {
        {"no OrvantaRunInit", "OrvantaRunInit", false, "No such file or directory"},
        {"no OrvantaHtmlReader", "OrvantaHtmlReader", false, "No such file or directory"},
        {"an OrvantaRunInit that may not run", "OrvantaRunInit", true, "Permission denied"},
    };
    const QString built = QCoreApplication::applicationDirPath();
    const QJsonObject save{{"action", "save"}, {"key", "essay"}, {"title", "Essay"}, {"html", "<p>Three weeks</p>"}};
    const QJsonObject import{{"action", "import"},
                             {"key", "marks"},
                             {"fileName", "marks.doc"},
                             {"data", QString::fromLatin1(QByteArray("<html><body><table><tr><td>A</td></tr>"
                                                                     "</table></body></html>")
                                                              .toBase64())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir app(QDir::homePath() + QStringLiteral("/app XXXXXX"));
        const QString helper = app.filePath(QString::fromLatin1(c.helper));
        for (const QString& name : {QStringLiteral("school_store_run"), QStringLiteral("OrvantaRunInit"),
                                    QStringLiteral("OrvantaHtmlReader")}) {
            if (app.filePath(name) == helper && !c.present) continue;
            ASSERT_TRUE(QFile::copy(built + u'/' + name, app.filePath(name))) << name.toStdString();
        }
        if (c.present) {
            ASSERT_TRUE(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner));
        }
        QProcess run;
        run.start(app.filePath(QStringLiteral("school_store_run")),
                  {QStringLiteral("requests"), QString::fromUtf8(QJsonDocument(save).toJson()),
                   QString::fromUtf8(QJsonDocument(import).toJson())});
        ASSERT_TRUE(run.waitForFinished(docsConversionWaitMs));
        const QList<QByteArray> answers = run.readAllStandardOutput().trimmed().split('\n');
        const QString log = QString::fromUtf8(run.readAllStandardError());
        ASSERT_EQ(answers.size(), 2) << log.toStdString();
        const QJsonObject saved = QJsonDocument::fromJson(answers[0]).object().value("result").toObject();
        EXPECT_EQ(saved.value("ok"), QJsonValue(true)) << answers[0].toStdString();
        EXPECT_EQ(saved.value("fileName"), QStringLiteral("essay.doc")) << answers[0].toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(answers[1]).object().value("result").toObject(),
                  (QJsonObject{
                      {"source", "blank"}, {"html", ""}, {"fileName", "marks.doc"}, {"conversionFailed", true}}))
            << answers[1].toStdString();
        const QString named = QString::fromLatin1(c.helper) + QStringLiteral(" at ") + helper;
        EXPECT_TRUE(log.contains(named + QStringLiteral(" cannot start"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.reason))) << log.toStdString();
        QDir(SchoolDocHandler::root()).removeRecursively();
    }
}

}  // namespace
