// The page's school documents, straight through SchoolDocHandler: real files in the temporary
// home, a stand-in office suite whose behaviour each test sets, and fake notification and
// file-manager backends.
#include "FakeDesktopOpener.h"
#include "FullDisk.h"
#include "OddFiles.h"
#include "SchoolTestSupport.h"
#include "TestHome.h"
#include "Wait.h"
#include "common/Clock.h"
#include "common/TemporaryFolder.h"
#include "platform/DesktopOpener.h"
#include "platform/Notifications.h"
#include "platform/Services.h"
#include "school/BlockingWork.h"
#include "school/SchoolDocError.h"
#include "school/SchoolDocHandler.h"

#include <qcorofuture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QSemaphore>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using testsupport::waitUntil;

// Keeps what the handler posts, in order of arrival. Services takes ownership in SetUp, so the
// fixture reads the list through a raw pointer it took before the move.
class RecordingNotifications final : public platform::Notifications {
public:
    void post(const platform::NotificationRequest& request) override { posted << request; }
    QList<platform::NotificationRequest> posted;
};

// Asks root() at each call instead of storing its answer, so the full-disk test, which changes
// HOME midway, works with whatever path root() gives from then on.
QString storePath(const QString& relative) {
    return SchoolDocHandler::root() + QLatin1Char('/') + relative;
}

// Hidden and system entries are included, so a dot-named leftover, a FIFO or a dangling link would
// show up in a comparison. The names come sorted, which lets tests compare whole lists. A folder
// that does not exist gives an empty list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// While held, the conversions that pass it wait.
class Gate {
public:
    // Makes a new promise for each hold, because a QPromise that has finished cannot be used a
    // second time. Call it before the request is sent: a conversion that has already gone through
    // pass() is not stopped.
    void hold() {
        m_held = true;
        m_release = QPromise<void>();
        m_release.start();
    }
    // Needs an earlier hold(). The flag drops before the promise finishes, so a conversion that
    // starts from here on goes straight through. The second save of a key relies on that, since it
    // first reaches the gate after the first save has been let go.
    void letGo() {
        m_held = false;
        m_release.finish();
    }
    // The future is copied into the coroutine before the wait, which ties a waiting conversion to
    // the hold it met. Several conversions can wait on the one promise, and letGo() wakes them
    // together.
    [[nodiscard]] QCoro::Task<void> pass() {
        if (!m_held) co_return;
        QFuture<void> released = m_release.future();
        co_await released;
    }

private:
    bool m_held = false;
    QPromise<void> m_release;
};

// Stands in for the office suite. A conversion to Word writes "WORD:" and the input; HTML is
// "<html of NAME>" and the file's text, or a failure for a file whose text starts with "broken".
class FakeSuite {
public:
    // Read after the gate, not at the start of a conversion, so a test may change it while a
    // conversion is held. When false, the Word conversion throws converterUnavailable and the HTML
    // one conversionFailed.
    bool available = true;
    // Counts conversions to Word as they begin, before the gate and before a possible failure. A
    // test can therefore wait for a count to learn that a held save has got that far. HTML
    // conversions are not counted here.
    int conversions = 0;
    // The whole input of each Word conversion in the order they began, which shows what text was
    // converted and which saves were skipped.
    QList<QByteArray> wordInputs;
    // File names without their folders, noted before the HTML gate, so that the list grows while a
    // conversion is still held.
    QStringList htmlInputs;
    // Keeps "no filter given" apart from an empty filter; overwritten by each Word conversion, a
    // failing one included.
    std::optional<QString> lastFilter;
    QString lastTarget;
    // Two gates, so that a test can hold the HTML conversion of an open or an import while saves
    // still convert to Word, and the other way round.
    Gate wordGate;
    Gate htmlGate;

    // The short forms work on the Word gate alone; a test that holds HTML conversions calls
    // htmlGate itself.
    void hold() { wordGate.hold(); }
    void letGo() { wordGate.letGo(); }

    // The Word conversion comes first in the pair, the HTML one second. Both lambdas capture this
    // suite by raw pointer, so it must outlive the handler. They are not coroutines themselves:
    // they pass the pointer as an argument to a static one, whose frame keeps its own copy, so a
    // suspended conversion does not depend on the lambda object.
    SchoolDocHandler::Converter converter() {
        return {[this](QString input, QString target, QString outDir, std::optional<QString> filter) {
                    return convert(this, std::move(input), std::move(target), std::move(outDir),
                                   std::move(filter));
                },
                [this](QString input) { return toHTML(this, std::move(input)); }};
    }

private:
    static QCoro::Task<QString> convert(FakeSuite* suite, QString input, QString target, QString outDir,
                                        std::optional<QString> filter) {
        ++suite->conversions;
        suite->lastTarget = target;
        suite->lastFilter = filter;
        // Read before the gate, so the output holds the text as it was when the conversion began,
        // however long the gate holds it.
        const QByteArray content = schooltest::readFile(input);
        suite->wordInputs << content;
        co_await suite->wordGate.pass();
        // Comes after the gate and the counters: a failed conversion still shows in conversions,
        // wordInputs, lastTarget and lastFilter.
        if (!suite->available) throw SchoolDocError::converterUnavailable();
        // completeBaseName() drops only the last extension: an input named a.b.html gives a.b.docx
        // in outDir.
        const QString output =
            outDir + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QStringLiteral(".docx");
        QFile file(output);
        if (file.open(QIODevice::WriteOnly)) file.write("WORD:" + content);
        co_return output;
    }

    // Puts the file's name and text into the answer, so a test can tell which document was opened:
    // b.docx holding "text" gives "<html of b.docx>text". Unlike convert(), it reads the file
    // after the gate, so the text is that of the moment of release.
    static QCoro::Task<QString> toHTML(FakeSuite* suite, QString input) {
        suite->htmlInputs << QFileInfo(input).fileName();
        co_await suite->htmlGate.pass();
        const QByteArray content = schooltest::readFile(input);
        // The "broken" prefix makes one document unreadable while the suite still works for the
        // others, which available cannot do because it fails them together.
        if (!suite->available || content.startsWith("broken")) throw SchoolDocError::conversionFailed();
        co_return QStringLiteral("<html of %1>").arg(QFileInfo(input).fileName()) +
            QString::fromUtf8(content);
    }
};

// What a reply callback was given. An empty error means success, and replies is a count rather
// than a flag, so that a request answered twice can be noticed.
struct Answer {
    QJsonValue result;
    QString error;
    int replies = 0;
};

// Gives each test an empty store, fresh notification and file-manager fakes and a new handler
// around its own FakeSuite. Tests go through handle() by way of send(), ok() or error(), and then
// look at the files in the store.
class SchoolDocs : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the store here as well as in TearDown, since a run that was cut short would have
        // left its files behind.
        QDir(SchoolDocHandler::root()).removeRecursively();
        auto notifications = std::make_unique<RecordingNotifications>();
        // Taken before the move below, after which the unique_ptr is empty.
        m_notifications = notifications.get();
        platform::Services::instance().setNotifications(std::move(notifications));
        auto opener = std::make_unique<testsupport::FakeDesktopOpener>();
        m_opener = opener.get();
        platform::Services::instance().setDesktopOpener(std::move(opener));
        // Made last, when both fake backends are already in place.
        m_handler = std::make_unique<SchoolDocHandler>(m_suite.converter(), nullptr);
    }
    void TearDown() override {
        // The clock override belongs to the process, not to the fixture, and would carry over into
        // the next test.
        common::Clock::resetForTesting();
        QDir(SchoolDocHandler::root()).removeRecursively();
    }

    // Sends one request and waits for its one reply.
    Answer send(const QJsonValue& body) {
        // The callback holds its own share of the answer, so a reply that comes after the wait has
        // given up, or a second reply, still writes to live memory.
        auto answer = std::make_shared<Answer>();
        m_handler->handle(body, [answer](const QJsonValue& result, const QString& error) {
            answer->result = result;
            answer->error = error;
            ++answer->replies;
        });
        EXPECT_TRUE(waitUntil([&] { return answer->replies > 0; }, 120000));
        // One more turn of the event loop gives a second reply the chance to arrive before the
        // count is checked.
        testsupport::runEventLoopFor(1);
        EXPECT_EQ(answer->replies, 1);
        return *answer;
    }
    // For requests that must succeed. On an error it reports the request as JSON and goes on with
    // an empty object, so the checks after it fail instead of crashing.
    QJsonObject ok(const QJsonObject& body) {
        const Answer answer = send(body);
        EXPECT_EQ(answer.error, QString()) << QJsonDocument(body).toJson().toStdString();
        return answer.result.toObject();
    }
    // Gives the error code alone. It is empty on success, which lets a table of cases list a
    // request that should pass beside those that should not.
    QString error(const QJsonValue& body) { return send(body).error; }

    // Encodes with the standard base64 alphabet and its padding, the form the handler takes: "hi"
    // becomes "aGk=". Empty bytes give an empty text, which the handler is expected to refuse.
    static QJsonObject importBody(const QString& key, const QString& fileName, const QByteArray& bytes) {
        return {{"action", "import"},
                {"key", key},
                {"fileName", fileName},
                {"data", QString::fromLatin1(bytes.toBase64())}};
    }

    // Declared before m_handler and so destroyed after it, because the handler's converter points
    // into this object.
    FakeSuite m_suite;
    // Borrowed, like m_opener below: Services owns both objects.
    RecordingNotifications* m_notifications = nullptr;
    testsupport::FakeDesktopOpener* m_opener = nullptr;
    // A pointer, so that a test can replace the handler over the same store and so play a restart
    // of the app.
    std::unique_ptr<SchoolDocHandler> m_handler;
};

// Runs the rows against one store without clearing it in between, then checks the sum of their
// effects. A row that wrongly wrote something would show up in the folder checks at the end.
TEST_F(SchoolDocs, BadRequestsAreRefusedAndTouchNothing) {
    // A file beside the store that a key of dots would have reached.
    schooltest::writeFile(storePath("keep.txt"), "kept");
    // Well-formed base64 with one padding sign. The data rows spoil it in one way at a time: a
    // line break, a space, a prefix, one padding sign too many, or none.
    const QString hello = QStringLiteral("aGVsbG8=");
    // The label is only for failure messages. An empty error marks a row that must succeed; the
    // import under "/x" is the one such row, because its slash becomes "_" and the cleaned name
    // does not start with a dot.
    const struct {
        const char* label;
        QJsonValue body;
        const char* error;
    } cases[] = {
        {"text body", QJsonValue(QStringLiteral("open")), "bad_request"},
        {"no action", QJsonObject{{"key", "a"}}, "bad_request"},
        {"action not text", QJsonObject{{"action", 1}}, "bad_request"},
        {"unknown action", QJsonObject{{"action", "delete"}, {"key", "a"}}, "bad_request"},
        {"case matters", QJsonObject{{"action", "Open"}, {"key", "a"}}, "bad_request"},
        {"key a number", QJsonObject{{"action", "open"}, {"key", 42}}, "bad_request"},
        {"key empty", QJsonObject{{"action", "open"}, {"key", ""}}, "bad_request"},
        {"key one dot", QJsonObject{{"action", "open"}, {"key", "."}}, "bad_request"},
        {"key two dots", importBody("..", "x.txt", "hi"), "bad_request"},
        {"key only dots", QJsonObject{{"action", "save"}, {"key", "..."}, {"html", "x"}}, "bad_request"},
        {"key starts with a dot", QJsonObject{{"action", "save"}, {"key", ".hidden"}, {"html", "x"}},
         "bad_request"},
        {"key cleans to a dot first", importBody("/x", "x.txt", "hi"), ""},
        {"file name missing", QJsonObject{{"action", "import"}, {"key", "k"}, {"data", hello}},
         "bad_request"},
        {"data not text", QJsonObject{{"action", "import"}, {"key", "k"}, {"fileName", "a.txt"}, {"data", 5}},
         "bad_request"},
        {"data with a line break",
         QJsonObject{{"action", "import"}, {"key", "k"}, {"fileName", "a.txt"}, {"data", "aGVs\nbG8="}},
         "bad_request"},
        {"data with a space",
         QJsonObject{{"action", "import"}, {"key", "k"}, {"fileName", "a.txt"}, {"data", "aGVs bG8="}},
         "bad_request"},
        {"data URL",
         QJsonObject{{"action", "import"},
                     {"key", "k"},
                     {"fileName", "a.txt"},
                     {"data", "data:text/plain;base64," + hello}},
         "bad_request"},
        {"data badly padded",
         QJsonObject{{"action", "import"}, {"key", "k"}, {"fileName", "a.txt"}, {"data", "aGVsbG8=="}},
         "bad_request"},
        {"data without its padding",
         QJsonObject{{"action", "import"}, {"key", "k"}, {"fileName", "a.txt"}, {"data", "aGVsbG8"}},
         "bad_request"},
        {"empty file", importBody("k", "a.txt", ""), "bad_request"},
        {"type not accepted", importBody("k", "notes.pages", "hi"), "bad_request"},
        {"no extension", importBody("k", "README", "hi"), "bad_request"},
        // Stored, the name would end at the NUL: "essay.exe".
        {"name with U+0000", importBody("k", QStringLiteral("essay.exe") + QChar(u'\0') + ".txt", "hi"), "bad_request"},
        {"html missing", QJsonObject{{"action", "save"}, {"key", "k"}}, "bad_request"},
        {"html a number", QJsonObject{{"action", "save"}, {"key", "k"}, {"html", 3}}, "bad_request"},
        {"reveal without a draft", QJsonObject{{"action", "reveal"}, {"key", "k"}}, "not_found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error(c.body), QString::fromLatin1(c.error)) << c.label;
    }
    // An import replaces its key's folder as a whole, so one that resolved to originals/.. could
    // have taken this file with it.
    EXPECT_EQ(schooltest::readFile(storePath("keep.txt")), QByteArray("kept"));
    // Only the one good import wrote anything: the key "/x" is "_x".
    EXPECT_EQ(entries(storePath("originals")), QStringList{"_x"});
    // No save in the table got as far as making the drafts folder or starting the suite.
    EXPECT_FALSE(QFileInfo::exists(storePath("drafts")));
    EXPECT_EQ(m_suite.conversions, 0);
}

TEST_F(SchoolDocs, AsciiKeysKeepSafeCharactersAndOtherKeysAlsoTheirDigest) {
    // ASCII keys of up to 120 characters keep their cleaned names, collisions included.
    const struct {
        // The key as the page sends it, and beside it the exact name expected for it. The last row
        // has 120 characters, the longest key that stays as it is.
        QString raw;
        QString cleaned;
    } ascii[] = {
        {QStringLiteral("Essay draft/2"), QStringLiteral("Essay_draft_2")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("essay.final-v2_x"), QStringLiteral("essay.final-v2_x")},
        {QString(120, QLatin1Char('a')), QString(120, QLatin1Char('a'))},
    };
    for (const auto& c : ascii) EXPECT_EQ(SchoolDocHandler::safeKey(c.raw), c.cleaned) << c.raw.toStdString();
    // Two different ASCII keys may share one draft: the space and the slash of the first both
    // become "_", which gives the second. The collision is expected and pinned here.
    EXPECT_EQ(SchoolDocHandler::key(QJsonObject{{"key", "Essay draft/2"}}),
              SchoolDocHandler::key(QJsonObject{{"key", "Essay_draft_2"}}));
    // Goes through key(), which refuses a name by its leading dot. Two dots are refused, while
    // "a.." passes because its dots come last.
    EXPECT_THROW((void)SchoolDocHandler::key(QJsonObject{{"key", ".."}}), SchoolDocError);
    EXPECT_EQ(SchoolDocHandler::key(QJsonObject{{"key", "a.."}}), QStringLiteral("a.."));

    // Other keys: the cleaned name (scalars, not characters), "-" and a digest of the whole key.
    const struct {
        // prefix is the part that can be foretold, up to and including the "-"; the digest after
        // it is checked by length and by being different for each key.
        QString raw;
        QString prefix;
    } others[] = {
        {QStringLiteral("caf\u00e9"), QStringLiteral("caf_-")},    // one precomposed scalar
        {QStringLiteral("cafe\u0301"), QStringLiteral("cafe_-")},  // e and its combining accent
        {QStringLiteral("x\U0001F600y"), QStringLiteral("x_y-")},  // one scalar outside the BMP
        {QStringLiteral("\u0422\u0435\u0441\u0442"), QStringLiteral("____-")},
        {QStringLiteral("\u0423\u0440\u043e\u043a"), QStringLiteral("____-")},
        {QString(200, QLatin1Char('a')), QString(103, QLatin1Char('a')) + QLatin1Char('-')},
        {QString(150, QLatin1Char('a')) + QStringLiteral("b") + QString(49, QLatin1Char('a')),
         QString(103, QLatin1Char('a')) + QLatin1Char('-')},
    };
    // The whole alphabet of a stored name and its greatest length. The longest case just fits: 103
    // kept characters, the "-" and 16 of the digest make 120.
    const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]{1,120}$"));
    QStringList names;
    for (const auto& c : others) {
        const QString name = SchoolDocHandler::safeKey(c.raw);
        EXPECT_TRUE(name.startsWith(c.prefix)) << name.toStdString();
        // Sixteen digest characters follow the prefix. For the key with the precomposed accent
        // that is 5 for "caf_-" and 16 more, 21 in all.
        EXPECT_EQ(name.size(), c.prefix.size() + 16) << name.toStdString();
        EXPECT_TRUE(safe.match(name).hasMatch()) << name.toStdString();
        // A name the list hands back opens the same draft.
        EXPECT_EQ(SchoolDocHandler::safeKey(name), name);
        // Two of the keys clean to the same "____-" and two long ones to the same 103 letters, so
        // the digest of the whole key is what keeps their drafts apart.
        EXPECT_FALSE(names.contains(name)) << c.raw.toStdString();
        names << name;
    }
}

TEST_F(SchoolDocs, KeysInAnotherScriptKeepDraftsOfTheirOwnAndStillOpenOneSavedUnderTheOldName) {
    // Without the suite a draft stays HTML and an open gives back the file's own text, so the
    // checks can look for it directly.
    m_suite.available = false;
    const QString test = QStringLiteral("\u0422\u0435\u0441\u0442");
    const QString lesson = QStringLiteral("\u0423\u0440\u043e\u043a");
    // Saved by an earlier version, under the name both keys had then.
    schooltest::writeFile(storePath("drafts/____.doc"), "the earlier draft");
    // Neither key has a draft under its digest name yet, so the open falls back to the name
    // without one. The reveal after it must take the same path.
    EXPECT_EQ(ok({{"action", "open"}, {"key", test}}).value("html"), QStringLiteral("the earlier draft"));
    EXPECT_EQ(ok({{"action", "reveal"}, {"key", test}}), (QJsonObject{{"ok", true}}));
    EXPECT_EQ(m_opener->revealed.back(), storePath("drafts/____.doc"));

    // From here on each key has a file under its own name, which takes precedence over the shared
    // earlier one.
    ok({{"action", "save"}, {"key", test}, {"html", "test draft"}});
    ok({{"action", "save"}, {"key", lesson}, {"html", "lesson draft"}});
    EXPECT_TRUE(ok({{"action", "open"}, {"key", test}}).value("html").toString().contains("test draft"));
    EXPECT_TRUE(ok({{"action", "open"}, {"key", lesson}}).value("html").toString().contains("lesson draft"));
    // The earlier file is only read, never written.
    EXPECT_EQ(schooltest::readFile(storePath("drafts/____.doc")), QByteArray("the earlier draft"));

    // Each listed key opens its own draft.
    const QJsonArray drafts = ok({{"action", "list"}}).value("drafts").toArray();
    // Two, not three: the earlier file has no record beside it and is not listed.
    ASSERT_EQ(drafts.size(), 2);
    for (const QJsonValue& draft : drafts) {
        // The listed key is the cleaned name, not the text the page first sent. It can be sent
        // back as a key because safeKey() leaves such a name as it is.
        const QString key = draft.toObject().value("key").toString();
        const QString html = ok({{"action", "open"}, {"key", key}}).value("html").toString();
        EXPECT_TRUE(html.contains(key == SchoolDocHandler::safeKey(test) ? "test draft" : "lesson draft"))
            << key.toStdString();
    }
}

TEST_F(SchoolDocs, ASaveWithoutTheSuiteKeepsTheDraftAsHtmlAndOpensIt) {
    m_suite.available = false;
    // Fixes the time written into the record. The 890 milliseconds are there to show that savedAt
    // drops them and ends in whole seconds.
    common::Clock::setNowForTesting(
        [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC); });
    // The HTML is a fragment followed by a whole document, which must be wrapped as it stands,
    // without being parsed. The title holds the characters that need escaping inside the title
    // element, and extra is a field the handler does not know.
    const QJsonObject saved = ok({{"action", "save"},
                                  {"key", "Essay draft/2"},
                                  {"html", "<p>Hi</p><html><body>whole</body></html>"},
                                  {"title", "A & B <C>"},
                                  {"recordId", 12},
                                  {"url", "https://school.example/a/1"},
                                  {"extra", "ignored"}});
    const QString doc = storePath("drafts/Essay_draft_2.doc");
    EXPECT_EQ(saved, (QJsonObject{{"ok", true}, {"fileName", "Essay_draft_2.doc"}, {"path", doc}}));
    EXPECT_TRUE(saved.value("path").toString().startsWith('/'));
    // In the title "&" and "<" are escaped and ">" is not; the body is copied unchanged, inner
    // html element included.
    const QByteArray wrapped =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>A &amp; B &lt;C></title></head>"
        "<body><p>Hi</p><html><body>whole</body></html></body></html>";
    EXPECT_EQ(schooltest::readFile(doc), wrapped);
    // The suite was asked first although the draft ended as HTML: FakeSuite notes the target and
    // the filter before it fails.
    EXPECT_EQ(m_suite.lastTarget, QStringLiteral("docx:MS Word 2007 XML"));
    EXPECT_EQ(m_suite.lastFilter, QStringLiteral("HTML (StarWriter)"));
    // Compact, sorted, slashes escaped; a number is no record id.
    EXPECT_EQ(schooltest::readFile(storePath("drafts/Essay_draft_2.json")),
              QByteArray(R"({"dueAt":"","fileName":"Essay_draft_2.doc","key":"Essay_draft_2","recordId":"",)"
                         R"("savedAt":"2026-03-04T05:06:07Z","subject":"","title":"A & B <C>",)"
                         R"("url":"https:\/\/school.example\/a\/1"})"));
    // A student's draft must not be readable by the group or by others, so both read bits have to
    // be clear.
    EXPECT_EQ(QFile::permissions(doc) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // Opened by the cleaned name and revealed below by the raw one: both lead to the same draft.
    // The HTML comes back exactly as stored, with source "draft".
    EXPECT_EQ(
        ok({{"action", "open"}, {"key", "Essay_draft_2"}}),
        (QJsonObject{
            {"source", "draft"}, {"html", QString::fromUtf8(wrapped)}, {"fileName", "Essay_draft_2.doc"}}));
    EXPECT_EQ(ok({{"action", "reveal"}, {"key", "Essay draft/2"}}), (QJsonObject{{"ok", true}}));
    EXPECT_EQ(m_opener->revealed, std::vector<QString>{doc});
    // No work folder is left behind.
    EXPECT_TRUE(
        QDir(common::TemporaryFolder::path()).entryList({"orvanta-draft-*"}, QDir::AllEntries).isEmpty());
}

TEST_F(SchoolDocs, TitlesDefaultToDraftAndAnEmptyTitleStaysEmpty) {
    m_suite.available = false;
    // A default QJsonValue is null, not undefined, so the first row sends an explicit null title.
    // Null and a number both give the default, while an empty text counts as a title and is kept.
    const struct {
        QJsonValue title;
        QString stored;
    } cases[] = {
        {QJsonValue(), "Draft"}, {QJsonValue(7), "Draft"}, {QJsonValue(""), ""}, {QJsonValue("Lab"), "Lab"}};
    for (const auto& c : cases) {
        QJsonObject body{{"action", "save"}, {"key", "t"}, {"html", "x"}};
        if (!c.title.isUndefined()) body.insert("title", c.title);
        ok(body);
        const QJsonObject record =
            QJsonDocument::fromJson(schooltest::readFile(storePath("drafts/t.json"))).object();
        // The title goes to two places, the record and the title element of the document, and they
        // must agree.
        EXPECT_EQ(record.value("title").toString(), c.stored);
        EXPECT_TRUE(schooltest::readFile(storePath("drafts/t.doc"))
                        .contains("<title>" + c.stored.toUtf8() + "</title>"));
    }
}

TEST_F(SchoolDocs, AConvertedSaveReplacesTheHtmlDraftAndAFailedOneRemovesTheOlderWordDraft) {
    m_suite.available = false;
    // Leaves k.doc in the store, the HTML draft that the converted save below has to replace.
    ok({{"action", "save"}, {"key", "k"}, {"html", "first"}});
    ASSERT_TRUE(QFileInfo::exists(storePath("drafts/k.doc")));

    m_suite.available = true;
    const QJsonObject converted = ok({{"action", "save"}, {"key", "k"}, {"html", "second"}});
    EXPECT_EQ(converted.value("fileName"), QStringLiteral("k.docx"));
    EXPECT_EQ(converted.value("path"), storePath("drafts/k.docx"));
    // The suite was given the wrapped document, not the bare fragment: its input starts with the
    // doctype.
    EXPECT_TRUE(schooltest::readFile(storePath("drafts/k.docx")).startsWith("WORD:<!doctype html>"));
    // A key has one draft document after a save. If the old HTML stayed beside the new Word file,
    // a later fallback could show stale text.
    EXPECT_FALSE(QFileInfo::exists(storePath("drafts/k.doc")));
    const QJsonObject opened = ok({{"action", "open"}, {"key", "k"}});
    EXPECT_EQ(opened.value("source"), QStringLiteral("draft"));
    EXPECT_EQ(opened.value("fileName"), QStringLiteral("k.docx"));
    // A Word draft is turned back into HTML by the suite, so the fake's marker comes first and
    // then the file's own "WORD:" text.
    EXPECT_TRUE(opened.value("html").toString().startsWith("<html of k.docx>WORD:"));

    // The suite fails now: the new draft is the HTML one, and the older Word draft is gone so
    // that open and reveal find the new one.
    m_suite.available = false;
    EXPECT_EQ(ok({{"action", "save"}, {"key", "k"}, {"html", "third"}}).value("fileName"),
              QStringLiteral("k.doc"));
    EXPECT_FALSE(QFileInfo::exists(storePath("drafts/k.docx")));
    EXPECT_TRUE(
        ok({{"action", "open"}, {"key", "k"}}).value("html").toString().contains("<body>third</body>"));
    // Reveal looks for the document itself, so it must find k.doc now that k.docx is gone; the
    // record has to name the same file.
    ok({{"action", "reveal"}, {"key", "k"}});
    EXPECT_EQ(m_opener->revealed.back(), storePath("drafts/k.doc"));
    EXPECT_EQ(
        QJsonDocument::fromJson(schooltest::readFile(storePath("drafts/k.json"))).object().value("fileName"),
        QStringLiteral("k.doc"));
}

TEST_F(SchoolDocs, SavesOfOneKeyRunOneAfterAnother) {
    // Held before the first request goes out, so no conversion can slip through before the others
    // have been sent.
    m_suite.hold();
    auto first = std::make_shared<Answer>();
    auto second = std::make_shared<Answer>();
    auto other = std::make_shared<Answer>();
    // Builds a callback that owns its share of the answer, so one helper serves the three requests
    // and no reply is lost if the test ends early.
    const auto record = [](std::shared_ptr<Answer> answer) {
        return [answer](const QJsonValue& result, const QString& error) {
            answer->result = result;
            answer->error = error;
            ++answer->replies;
        };
    };
    m_handler->handle(QJsonObject{{"action", "save"}, {"key", "k"}, {"html", "one"}, {"title", "One"}},
                      record(first));
    m_handler->handle(QJsonObject{{"action", "save"}, {"key", "k"}, {"html", "two"}, {"title", "Two"}},
                      record(second));
    m_handler->handle(QJsonObject{{"action", "save"}, {"key", "other"}, {"html", "x"}}, record(other));
    // The first save of "k" and the save of "other" convert; the second save of "k" waits.
    ASSERT_TRUE(waitUntil([&] { return m_suite.conversions == 2; }));
    // Time for the second save of "k" to start if nothing held it back; the count must not have
    // moved after it.
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(m_suite.conversions, 2);
    m_suite.letGo();
    ASSERT_TRUE(waitUntil([&] { return first->replies && second->replies && other->replies; }));
    // The two that were held and then the second save of "k". It was the last save waiting for its
    // key, so no later one could answer for it.
    EXPECT_EQ(m_suite.conversions, 3);
    EXPECT_EQ(first->error, QString());
    EXPECT_EQ(second->error, QString());
    // The last save's draft and metadata belong together.
    EXPECT_TRUE(schooltest::readFile(storePath("drafts/k.docx")).contains("<body>two</body>"));
    EXPECT_EQ(
        QJsonDocument::fromJson(schooltest::readFile(storePath("drafts/k.json"))).object().value("title"),
        QStringLiteral("Two"));
}

TEST_F(SchoolDocs, HtmlIsLimitedInUtf8Bytes) {
    m_suite.available = false;
    // "é" is two bytes: 2,499,999 of them and one "a" are 4,999,999 bytes, and one more "é" is over.
    const QString atLimit = QString(2'499'999, QChar(0xe9)) + QLatin1Char('a');
    const QString over = QString(2'500'000, QChar(0xe9));
    EXPECT_EQ(send(QJsonObject{{"action", "save"}, {"key", "big"}, {"html", atLimit}}).error, QString());
    EXPECT_EQ(error(QJsonObject{{"action", "save"}, {"key", "big"}, {"html", over}}),
              QStringLiteral("bad_request"));
}

TEST_F(SchoolDocs, AnImportStoresTheFileAndAnswersAsAnOpenWould) {
    // The name as sent and the name expected on disk. The colon becomes "_", folders in front are
    // dropped, and the case of the extension is kept. "dir/sub/" comes down to "sub", which has no
    // extension and is refused.
    const struct {
        QString fileName;
        QString stored;
    } names[] = {
        {"Report.PDF", "Report.PDF"}, {"a:b.txt", "a_b.txt"}, {"../../x.txt", "x.txt"}, {"dir/sub/", "sub"}};
    for (const auto& n : names) {
        const Answer answer = send(importBody("k", n.fileName, "content"));
        if (n.stored == "sub") {
            EXPECT_EQ(answer.error, QStringLiteral("bad_request"));
            continue;
        }
        EXPECT_EQ(answer.error, QString()) << n.fileName.toStdString();
        // The rows share one key, so a single entry also shows that each import took the place of
        // the one before it.
        EXPECT_EQ(entries(storePath("originals/k")), QStringList{n.stored});
        // The import's own answer and a later open must be the same object, since the page shows
        // either of them in the same way.
        EXPECT_EQ(answer.result.toObject(), ok({{"action", "open"}, {"key", "k"}}));
        EXPECT_EQ(answer.result.toObject().value("source"), QStringLiteral("original"));
    }
    // A long name is cut in its stem to 160 characters: the extension stays, and the document
    // is converted as the kind it is.
    const QString longName = QString(187, QLatin1Char('n')) + QStringLiteral(".pdf");
    // The name sent has 191 characters. Of the 160 allowed, ".pdf" takes 4, which leaves 156 for
    // the stem.
    const QString cut = QString(156, QLatin1Char('n')) + QStringLiteral(".pdf");
    EXPECT_EQ(ok(importBody("long", longName, "x")).value("fileName"), cut);
    EXPECT_EQ(entries(storePath("originals/long")), QStringList{cut});
    // The suite was given the name with its extension, so it sees a PDF and not a file cut off in
    // mid-name.
    EXPECT_EQ(m_suite.htmlInputs.last(), cut);
    // A name that begins with a dot is a document like any other.
    const QJsonObject dotted = ok(importBody("dotted", ".notes.txt", "my notes"));
    EXPECT_EQ(dotted, (QJsonObject{{"source", "original"}, {"html", "<html of .notes.txt>my notes"},
                                   {"fileName", ".notes.txt"}}));

    // Size limits on the decoded bytes.
    EXPECT_NO_THROW(testsupport::await(SchoolDocHandler::importOriginal(
        "big", "a.pdf", QByteArray(SchoolDocHandler::maximumImportBytes, 'x'))));
    // Calls importOriginal() directly with the bytes, one over the limit, so that base64 and the
    // request checks play no part in the result.
    EXPECT_THROW(testsupport::await(SchoolDocHandler::importOriginal(
                     "big", "a.pdf", QByteArray(SchoolDocHandler::maximumImportBytes + 1, 'x'))),
                 SchoolDocError);
    // The refused import used the same key and the same name, so this size shows that it left the
    // accepted file whole.
    EXPECT_EQ(QFileInfo(storePath("originals/big/a.pdf")).size(), SchoolDocHandler::maximumImportBytes);

    // With a draft, the import's answer is still the draft.
    m_suite.available = false;
    ok({{"action", "save"}, {"key", "k"}, {"html", "mine"}});
    // The new original is stored, but a draft goes before an original in what the page is shown.
    EXPECT_EQ(ok(importBody("k", "new.docx", "theirs")).value("source"), QStringLiteral("draft"));
    EXPECT_EQ(entries(storePath("originals/k")), QStringList{"new.docx"});
}

TEST_F(SchoolDocs, AFailedImportLeavesThePreviousOriginalInPlace) {
    ok(importBody("k", "first.txt", "first"));
    // A name too long for the file system: the type check passes, the write fails.
    const QString unwritable = QString(100, QChar(0x20ac)) + QStringLiteral(".txt");
    // Two kinds of failure: the disk refuses the first, which answers "failed", and the type check
    // refuses the second, which answers "bad_request". Neither may touch first.txt.
    EXPECT_EQ(error(importBody("k", unwritable, "second")), QStringLiteral("failed"));
    EXPECT_EQ(error(importBody("k", "second.exe", "second")), QStringLiteral("bad_request"));
    EXPECT_EQ(entries(storePath("originals/k")), QStringList{"first.txt"});
    EXPECT_EQ(schooltest::readFile(storePath("originals/k/first.txt")), QByteArray("first"));
    // Nothing of the attempts is left beside it.
    EXPECT_EQ(entries(storePath("originals")), QStringList{"k"});

    // A successful import replaces the folder as a whole.
    ok(importBody("k", "second.docx", "second"));
    // first.txt is gone although the new file has another name, because the key's folder is
    // replaced and not added to.
    EXPECT_EQ(entries(storePath("originals/k")), QStringList{"second.docx"});
    EXPECT_EQ(entries(storePath("originals")), QStringList{"k"});
}

TEST_F(SchoolDocs, ImportsOfOneKeyAtOnceLeaveOneWholeOriginal) {
    std::vector<std::shared_ptr<Answer>> answers;
    for (const char* name : {"a.txt", "b.docx", "c.pdf", "d.rtf"}) {
        auto answer = std::make_shared<Answer>();
        answers.push_back(answer);
        // The content is the file's own name repeated 1000 times, so a file put together from two
        // imports, or stored under the wrong name, would not match below.
        m_handler->handle(importBody("k", QString::fromLatin1(name), QByteArray(name).repeated(1000)),
                          [answer](const QJsonValue& result, const QString& error) {
                              answer->result = result;
                              answer->error = error;
                              ++answer->replies;
                          });
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a->replies == 1; });
    }));
    for (const auto& answer : answers) EXPECT_EQ(answer->error, QString());
    const QStringList left = entries(storePath("originals/k"));
    // Stops the test here if the folder is empty, since first() needs an element. Which of the
    // four imports comes last is left open.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(schooltest::readFile(storePath("originals/k/") + left.first()),
              left.first().toLatin1().repeated(1000));
    EXPECT_EQ(entries(storePath("originals")), QStringList{"k"});
}

TEST_F(SchoolDocs, FileSystemFailuresAnswerFailed) {
    // The drafts folder cannot be made where a file stands.
    QDir().mkpath(SchoolDocHandler::root());
    // A plain file where a folder is needed makes the creation fail whatever the rights of the
    // user who runs the tests.
    schooltest::writeFile(storePath("drafts"), "in the way");
    EXPECT_EQ(error(QJsonObject{{"action", "save"}, {"key", "k"}, {"html", "x"}}), QStringLiteral("failed"));
    schooltest::writeFile(storePath("originals"), "in the way");
    EXPECT_EQ(error(importBody("k", "a.txt", "x")), QStringLiteral("failed"));
    // Listing and opening carry on past what they cannot read.
    EXPECT_EQ(ok({{"action", "list"}}), (QJsonObject{{"drafts", QJsonArray()}}));
    // Both folders are files at this point, and the open still answers as for a key that has
    // nothing stored.
    EXPECT_EQ(ok({{"action", "open"}, {"key", "k"}}), (QJsonObject{{"source", "blank"}, {"html", ""}}));
}

TEST_F(SchoolDocs, ImportsKeepTheFileByteForByte) {
    // Line endings too: the converter reads every convention when it makes paragraphs.
    ok(importBody("notes", "Notes.TXT", "one\r\ntwo\rthree\n"));
    EXPECT_EQ(schooltest::readFile(storePath("originals/notes/Notes.TXT")),
              QByteArray("one\r\ntwo\rthree\n"));
    // The length is given because the first byte is NUL, where a C string would end. The seven
    // bytes are NUL, 0x01, "P", "K", 0xff, CR and LF, which would not survive a trip through text.
    const QByteArray binary("\0\x01PK\xff\r\n", 7);
    ok(importBody("word", "a.docx", binary));
    EXPECT_EQ(schooltest::readFile(storePath("originals/word/a.docx")), binary);
}

TEST_F(SchoolDocs, OpenPrefersTheDraftThenTheBestRankedOriginal) {
    // The rows fix the order: docx before doc, pdf and the rest by extension in either case, then
    // by name with capitals first, so B.pdf goes before a.pdf. A file of unknown type is taken
    // when nothing better is there, a dot-named system file is not.
    const struct {
        QStringList files;
        QString opened;
    } cases[] = {
        {{"a.pdf", "b.docx"}, "b.docx"},        {{"b.pdf", "a.pdf"}, "a.pdf"},
        {{"a.pdf", "B.pdf"}, "B.pdf"},          {{"a.doc", "Z.DOCX"}, "Z.DOCX"},
        {{"x.txt", "w.odt", "v.rtf"}, "w.odt"}, {{"notes", "a.txt"}, "a.txt"},
        {{".DS_Store", "zz.bin"}, "zz.bin"},
    };
    for (const auto& c : cases) {
        // Clears the key's folder, or the files of the row before would compete in this one.
        QDir(storePath("originals/r")).removeRecursively();
        for (const QString& name : c.files) schooltest::writeFile(storePath("originals/r/") + name, "text");
        EXPECT_EQ(
            ok({{"action", "open"}, {"key", "r"}}),
            (QJsonObject{
                {"source", "original"}, {"html", "<html of " + c.opened + ">text"}, {"fileName", c.opened}}))
            << c.files.join(' ').toStdString();
    }
    // Only a hidden file: blank.
    QDir(storePath("originals/r")).removeRecursively();
    schooltest::writeFile(storePath("originals/r/.DS_Store"), "x");
    EXPECT_EQ(ok({{"action", "open"}, {"key", "r"}}), (QJsonObject{{"source", "blank"}, {"html", ""}}));
    EXPECT_EQ(ok({{"action", "open"}, {"key", "none"}}), (QJsonObject{{"source", "blank"}, {"html", ""}}));

    // An original the suite cannot read.
    schooltest::writeFile(storePath("originals/r/a.docx"), "broken");
    // The file name and conversionFailed let the page tell a document it cannot show from a key
    // that has none, for which both fields are absent.
    EXPECT_EQ(
        ok({{"action", "open"}, {"key", "r"}}),
        (QJsonObject{{"source", "blank"}, {"html", ""}, {"fileName", "a.docx"}, {"conversionFailed", true}}));

    // A Word draft the suite cannot read falls back to the original, never to the ".doc".
    schooltest::writeFile(storePath("originals/d/o.txt"), "original");
    // The unreadable Word draft stands beside a readable HTML one. Falling back to d.doc would
    // show a document the Word draft had already replaced, so the original is expected instead.
    schooltest::writeFile(storePath("drafts/d.docx"), "broken");
    schooltest::writeFile(storePath("drafts/d.doc"), "html draft");
    EXPECT_EQ(ok({{"action", "open"}, {"key", "d"}}).value("fileName"), QStringLiteral("o.txt"));
    schooltest::writeFile(storePath("drafts/d.docx"), "word draft");
    // With d.docx readable again the draft wins over both the original and d.doc.
    EXPECT_EQ(ok({{"action", "open"}, {"key", "d"}}).value("html"),
              QStringLiteral("<html of d.docx>word draft"));
    // An HTML draft that is not UTF-8 falls back too.
    QFile::remove(storePath("drafts/d.docx"));
    schooltest::writeFile(storePath("drafts/d.doc"), "\xff\xfe");
    // Bytes that are not UTF-8 count as an unreadable draft. No suite is involved in this failure,
    // as the handler reads a ".doc" draft itself.
    EXPECT_EQ(ok({{"action", "open"}, {"key", "d"}}).value("source"), QStringLiteral("original"));
}

TEST_F(SchoolDocs, ListShowsDraftsWithTheirDocumentAndPrunesOldEntries) {
    m_suite.available = false;
    // One draft that must be listed, one that is about to lose its document, and one original,
    // which is no draft.
    ok({{"action", "save"}, {"key", "a"}, {"html", "x"}, {"subject", "Physics"}});
    ok({{"action", "save"}, {"key", "b"}, {"html", "x"}});
    ok(importBody("orig", "o.txt", "x"));
    QFile::remove(storePath("drafts/b.doc"));                             // its document is gone
    schooltest::writeFile(storePath("drafts/c.JSON"), R"({"key":"a"})");  // not ".json"
    schooltest::writeFile(storePath("drafts/d.json"), "not json");
    schooltest::writeFile(storePath("drafts/e.json"), R"({"key":7})");
    schooltest::writeFile(storePath("drafts/f.json"), R"({"key":"../a"})");  // no draft of that name

    const QJsonArray drafts = ok({{"action", "list"}}).value("drafts").toArray();
    // Stops here on a wrong count, since the checks below index the first element. Of the records
    // only a.json has both a usable key and a document.
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].toObject().value("key"), QStringLiteral("a"));
    EXPECT_EQ(drafts[0].toObject().value("subject"), QStringLiteral("Physics"));
    EXPECT_EQ(drafts[0].toObject().value("fileName"), QStringLiteral("a.doc"));

    // Each entry by its own date: exactly 30 days is kept, a second more is deleted.
    const QDateTime folderDate = QFileInfo(storePath("originals/orig")).lastModified();
    const QDateTime metaDate = QFileInfo(storePath("drafts/a.json")).lastModified();
    // Collects the latest date among the entries, so the second clock below lies more than 30 days
    // after the last of them.
    QDateTime newest = folderDate;
    for (const QString& folder : {storePath("originals"), storePath("drafts")}) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            newest = std::max(newest, entry.lastModified());
    }
    // 30 days of 86,400 seconds are 2,592,000. Counting from the older of the two dates puts that
    // entry at the limit and the other a little inside it, so both must stay.
    common::Clock::setNowForTesting([=] { return std::min(folderDate, metaDate).addSecs(2'592'000); });
    ok({{"action", "list"}});
    EXPECT_TRUE(QFileInfo::exists(storePath("originals/orig")));
    EXPECT_TRUE(QFileInfo::exists(storePath("drafts/a.json")));
    // One second past the limit for the newest entry, so the older ones are past it too and both
    // folders end without entries.
    common::Clock::setNowForTesting([=] { return newest.addSecs(2'592'001); });
    EXPECT_TRUE(ok({{"action", "list"}}).value("drafts").toArray().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storePath("originals/orig")));
    EXPECT_TRUE(entries(storePath("drafts")).isEmpty());
}

// A draft's document, record or unread mark that is no plain file (a FIFO, a link to a device)
// is passed over as an unreadable one, and no worker waits on it: the list leaves the record
// out, the open falls back as for a draft it cannot read, and a save ignores the mark's name.
TEST_F(SchoolDocs, DraftFilesThatAreNoPlainFilesArePassedOverWithoutWaiting) {
    // Without the suite a ".doc" draft is read by the handler itself, which is the read that an
    // odd file could block.
    m_suite.available = false;
    struct Row {
        const char* name;
        bool fifo;  // else a link to /dev/zero
    };
    // Two ways to get stuck: opening a FIFO for reading waits until a writer comes, and /dev/zero
    // never reaches an end.
    for (const Row& row : {Row{"a FIFO", true}, Row{"a link to /dev/zero", false}}) {
        QDir(SchoolDocHandler::root()).removeRecursively();
        testsupport::Fifo fifo;
        ASSERT_TRUE(fifo.made()) << row.name;
        // Puts the row's kind of odd file at a path and reports whether that worked, so a failed
        // set-up stops the test instead of passing as a result.
        const auto place = [&](const QString& path) {
            return row.fifo ? fifo.placeAt(path) : testsupport::makeLink(path, QStringLiteral("/dev/zero"));
        };
        ok({{"action", "save"}, {"key", "a"}, {"html", "x"}});
        ok({{"action", "save"}, {"key", "b"}, {"html", "y"}});

        // Only the record of "b" becomes odd; its document is still there, so what drops it from
        // the list is the unreadable record.
        ASSERT_TRUE(place(storePath("drafts/b.json"))) << row.name;
        const QJsonArray drafts = ok({{"action", "list"}}).value("drafts").toArray();
        ASSERT_EQ(drafts.size(), 1) << row.name;
        EXPECT_EQ(drafts[0].toObject().value("key"), QStringLiteral("a")) << row.name;

        // Now the document of "a" is odd. With no original to fall back on, the open must name the
        // draft and report the failure.
        ASSERT_TRUE(place(storePath("drafts/a.doc"))) << row.name;
        const QJsonObject opened = ok({{"action", "open"}, {"key", "a"}});
        EXPECT_EQ(opened.value("conversionFailed"), true) << row.name;
        EXPECT_EQ(opened.value("fileName"), QStringLiteral("a.doc")) << row.name;

        // The open marked the draft unread; the mark itself is odd now.
        QFile::remove(storePath("drafts/a.doc"));
        ASSERT_TRUE(place(storePath("drafts/a.unread"))) << row.name;
        EXPECT_EQ(ok({{"action", "save"}, {"key", "a"}, {"html", "z"}}).value("fileName"),
                  QStringLiteral("a.doc"))
            << row.name;
        // The save wrote a plain a.doc and the open reads it, whatever stands at the mark.
        EXPECT_EQ(ok({{"action", "open"}, {"key", "a"}}).value("source"), QStringLiteral("draft"))
            << row.name;
        // The reading end must not have been opened even once, not merely given up after a while.
        EXPECT_FALSE(fifo.wasOpenedForReading()) << row.name;
    }
}

// An unread mark that is a FIFO, whose open for writing would wait for a reader, is replaced by a
// plain mark when an open cannot read its draft, and no worker waits on it.
TEST_F(SchoolDocs, AFifoAtTheUnreadMarkIsReplacedWithoutWaiting) {
    schooltest::writeFile(storePath("drafts/essay.docx"), "three weeks of work");
    const QString mark = storePath("drafts/essay.unread");
    // Made with rights for the owner alone. Nothing reads from it, so a plain blocking open for
    // writing would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(mark).constData(), 0600), 0);
    m_suite.available = false;
    EXPECT_EQ(ok({{"action", "open"}, {"key", "essay"}}).value("conversionFailed"), true);
    struct stat info {};
    // lstat() looks at the entry itself, so a link left at the mark would not pass for the plain
    // file it points to.
    ASSERT_EQ(::lstat(QFile::encodeName(mark).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The bits for the group and for others must be clear, as they are for the draft itself.
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(SchoolDocs, NotifyPostsTheTextsThePageGives) {
    EXPECT_EQ(ok({{"action", "notify"}}), (QJsonObject{{"ok", true}}));
    // Both texts are over their limits: the title is cut from 150 to 120 characters and the body
    // from 500 to 400.
    ok({{"action", "notify"}, {"title", QString(150, 'T')}, {"body", QString(500, 'b')}});
    // A number is no title, so the default takes its place. The emoji is a surrogate pair in a
    // QString and must come through whole.
    ok({{"action", "notify"}, {"title", 5}, {"body", QStringLiteral("Saved \U0001F600")}});
    ASSERT_EQ(m_notifications->posted.size(), 3);
    EXPECT_EQ(m_notifications->posted[0].title, QStringLiteral("Orvanta"));
    EXPECT_EQ(m_notifications->posted[0].body, QString());
    // Set by the handler without the page asking for it; it says where a click on the notification
    // should lead.
    EXPECT_EQ(m_notifications->posted[0].userInfo.value("destination").toString(), QStringLiteral("/chat"));
    EXPECT_EQ(m_notifications->posted[1].title, QString(120, 'T'));
    EXPECT_EQ(m_notifications->posted[1].body, QString(400, 'b'));
    EXPECT_EQ(m_notifications->posted[2].title, QStringLiteral("Orvanta"));
    EXPECT_EQ(m_notifications->posted[2].body, QStringLiteral("Saved \U0001F600"));
}

TEST_F(SchoolDocs, OnAFullDiskASaveFailsAndKeepsTheDraftItHad) {
    // Outside the child this line hands the test over and returns. Everything after it, the
    // changed HOME and the filled disk included, happens in the child process and does not reach
    // the other tests.
    if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
    // The store on the small file system; the work folders stay in the cache, on another one.
    qputenv("HOME", testsupport::FullDisk::folder().toUtf8());
    // Saved while there is still room, so the store holds a Word draft and a record that the
    // failing saves could damage.
    const QJsonObject first = ok({{"action", "save"}, {"key", "essay"}, {"html", "first"}, {"title", "One"}});
    ASSERT_EQ(first.value("fileName"), QStringLiteral("essay.docx"));
    const QByteArray draft = schooltest::readFile(storePath("drafts/essay.docx"));
    const QByteArray record = schooltest::readFile(storePath("drafts/essay.json"));
    ASSERT_TRUE(draft.contains("<body>first</body>"));

    testsupport::FullDisk::fill();
    // Each "x" is one byte in UTF-8, so the text alone is 4000 bytes more than the room that is
    // left and cannot fit, with or without the wrapper.
    const QString html(int(testsupport::FullDisk::roomAfterFill()) + 4000, QLatin1Char('x'));
    // Both ways a save can end must fail cleanly: storing the converted Word file, and keeping the
    // HTML when the suite is not there. The second must not delete the older Word draft before its
    // own file is written.
    for (const bool converts : {true, false}) {
        m_suite.available = converts;
        EXPECT_EQ(error(QJsonObject{{"action", "save"}, {"key", "essay"}, {"html", html}, {"title", "Two"}}),
                  QStringLiteral("failed"))
            << (converts ? "converted" : "kept as HTML");
        EXPECT_EQ(schooltest::readFile(storePath("drafts/essay.docx")), draft);
        EXPECT_EQ(schooltest::readFile(storePath("drafts/essay.json")), record);
        // The exact list also rules out a half-written or temporary file left by the failed
        // attempts.
        EXPECT_EQ(entries(storePath("drafts")), (QStringList{"essay.docx", "essay.json"}));
    }
    m_suite.available = true;
    EXPECT_TRUE(ok({{"action", "open"}, {"key", "essay"}}).value("html").toString().contains("<body>first</body>"));
}

TEST_F(SchoolDocs, OpenListRevealAndThePruneOfAKeyWaitForItsSave) {
    ok({{"action", "save"}, {"key", "k"}, {"html", "one"}, {"title", "One"}});
    // Forty days old: the next list's prune judges the draft's files.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-40);
    // Only the files' dates are old; the clock is the real one. If the list judged them before the
    // save had rewritten them, it would delete the draft.
    for (const char* name : {"drafts/k.docx", "drafts/k.json"}) {
        QFile file(storePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }

    QStringList order;
    // Stands in for the fixture's send() inside this test: it does not wait, and it adds its label
    // to order when the reply comes.
    const auto send = [&](const char* label, const QJsonObject& body) {
        auto answer = std::make_shared<Answer>();
        m_handler->handle(body, [answer, &order, label](const QJsonValue& result, const QString& error) {
            answer->result = result;
            answer->error = error;
            ++answer->replies;
            order << QString::fromLatin1(label);
        });
        return answer;
    };
    m_suite.hold();
    const auto saving = send("save", {{"action", "save"}, {"key", "k"}, {"html", "two"}, {"title", "Two"}});
    // The second conversion is the save just sent; the first was the one at the top of the test.
    // From here on that save is known to be under way.
    ASSERT_TRUE(waitUntil([&] { return m_suite.conversions == 2; }));
    // The save holds the key on its conversion.
    const auto opening = send("open", {{"action", "open"}, {"key", "k"}});
    const auto listing = send("list", {{"action", "list"}});
    const auto revealing = send("reveal", {{"action", "reveal"}, {"key", "k"}});
    const auto importing = send("import", importBody("k", "o.txt", "original"));
    // A request for another key goes last. Its reply shows that the handler is still working and
    // that the requests before it had their turn to overtake the save.
    const auto other = send("other", {{"action", "open"}, {"key", "other"}});
    ASSERT_TRUE(waitUntil([&] { return other->replies == 1; }));
    testsupport::runEventLoopFor(200);
    EXPECT_EQ(order, QStringList{"other"});

    m_suite.letGo();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 6; }));
    // Only the first two places are fixed. The four that waited for the save may finish in either
    // order among themselves.
    EXPECT_EQ(order.mid(0, 2), (QStringList{"other", "save"}));
    for (const auto& answer : {saving, opening, listing, revealing, importing})
        EXPECT_EQ(answer->error, QString());
    // Each saw the new draft: the prune kept what the save wrote after it judged.
    EXPECT_TRUE(opening->result.toObject().value("html").toString().contains("<body>two</body>"));
    const QJsonArray drafts = listing->result.toObject().value("drafts").toArray();
    ASSERT_EQ(drafts.size(), 1);
    // The title comes from the record the save wrote, so the list read it after the save and not
    // before.
    EXPECT_EQ(drafts[0].toObject().value("title"), QStringLiteral("Two"));
    EXPECT_EQ(m_opener->revealed, std::vector<QString>{storePath("drafts/k.docx")});
    // The draft is there by the time the import is answered, so the import shows the draft and not
    // the file it has just stored.
    EXPECT_EQ(importing->result.toObject().value("source"), QStringLiteral("draft"));
    EXPECT_TRUE(schooltest::readFile(storePath("drafts/k.docx")).contains("<body>two</body>"));
    EXPECT_TRUE(QFileInfo::exists(storePath("drafts/k.json")));
}

// A draft document the last open could not read (the student never saw it): the next save
// keeps it in drafts/ under a name no key has, dated now so that the 30-day prune ends it.
TEST_F(SchoolDocs, ADraftTheLastOpenCouldNotReadIsKeptWhenASaveReplacesOrDeletesIt) {
    // Fixes the time that goes into the kept draft's name and onto its date, so that both can be
    // checked exactly.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    common::Clock::setNowForTesting([=] { return now; });
    // FakeSuite refuses it by its first word, though the suite itself is there. The second text
    // fails without the suite, because its last two bytes are not UTF-8.
    const QByteArray word = "broken Word document: three weeks of work";
    const QByteArray notUtf8 = "three weeks of work \xff\xfe";
    // The rows cross the kind of draft with what the save does to it: written over under the same
    // name, or deleted because the new draft has the other extension. original decides what the
    // failed open falls back to.
    const struct {
        const char* label;
        const char* draft;
        QByteArray content;
        bool original;
        bool converts;  // at the save: else the draft is kept as HTML
        const char* saved;
    } cases[] = {
        {"Word draft, replaced", "essay.docx", word, false, true, "essay.docx"},
        {"Word draft, deleted by the save kept as HTML", "essay.docx", word, false, false, "essay.doc"},
        {"Word draft beside an original", "essay.docx", word, true, true, "essay.docx"},
        {"HTML draft not UTF-8, replaced", "essay.doc", notUtf8, false, false, "essay.doc"},
        {"HTML draft not UTF-8, deleted by a converted save", "essay.doc", notUtf8, true, true, "essay.docx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(SchoolDocHandler::root()).removeRecursively();
        const QString draft = QString::fromLatin1(c.draft);
        schooltest::writeFile(storePath("drafts/" + draft), c.content);
        if (c.original) schooltest::writeFile(storePath("originals/essay/task.txt"), "the task");

        // The suite works during the open in each row, so the failure comes from the draft's
        // content.
        m_suite.available = true;
        const QJsonObject opened = ok({{"action", "open"}, {"key", "essay"}});
        if (c.original) {
            EXPECT_EQ(opened.value("source"), QStringLiteral("original"));
            EXPECT_EQ(opened.value("fileName"), QStringLiteral("task.txt"));
        } else {
            // The page is told, as for an original it could not show.
            EXPECT_EQ(
                opened,
                (QJsonObject{
                    {"source", "blank"}, {"html", ""}, {"fileName", draft}, {"conversionFailed", true}}));
        }

        m_suite.available = c.converts;
        EXPECT_EQ(ok({{"action", "save"}, {"key", "essay"}, {"html", "a line"}}).value("fileName"),
                  QString::fromLatin1(c.saved));
        // The whole file name, extension included, then "~unread-" and the UTC time. "~" is not
        // among the characters a cleaned key can hold, so no key leads to this file.
        const QString kept = draft + QStringLiteral("~unread-20260304T050607Z");
        EXPECT_EQ(schooltest::readFile(storePath("drafts/" + kept)), c.content);
        EXPECT_EQ(QFileInfo(storePath("drafts/" + kept)).lastModified().toUTC(), now);
        QStringList left = entries(storePath("drafts"));
        left.sort();
        // Exactly three files: the new draft, the kept one and the record. The mark the open had
        // left must be gone as well.
        QStringList expected{QString::fromLatin1(c.saved), kept, QStringLiteral("essay.json")};
        expected.sort();
        EXPECT_EQ(left, expected);
        // The list shows the new draft alone, and it opens.
        const QJsonArray drafts = ok({{"action", "list"}}).value("drafts").toArray();
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts[0].toObject().value("fileName"), QString::fromLatin1(c.saved));
        m_suite.available = true;
        // This open succeeds, and that changes what the next save does: the draft has now been
        // shown and may be replaced.
        EXPECT_TRUE(ok({{"action", "open"}, {"key", "essay"}}).value("html").toString().contains("a line"));

        // The student has seen this draft: the next save keeps nothing more.
        ok({{"action", "save"}, {"key", "essay"}, {"html", "two lines"}});
        EXPECT_EQ(entries(storePath("drafts")).filter(QStringLiteral("~")), QStringList{kept});
        // Thirty days later the prune removes the kept draft like any other old entry.
        common::Clock::setNowForTesting([=] { return now.addSecs(2'592'001); });
        ok({{"action", "list"}});
        EXPECT_FALSE(QFileInfo::exists(storePath("drafts/" + kept)));
        EXPECT_TRUE(QFileInfo::exists(storePath("drafts/essay.docx")));
        common::Clock::setNowForTesting([=] { return now; });
    }
}

// The same for a draft the open found under the name keys had before they carried a digest:
// kept by the next save, dated now, it outlives the prune of its own old date.
TEST_F(SchoolDocs, ADraftFoundUnderTheKeysEarlierNameThatTheOpenCouldNotReadIsKeptToo) {
    // The clock stands still, so the age of the old file and the name of the kept copy follow from
    // this one time.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    common::Clock::setNowForTesting([=] { return now; });
    const QString key = QStringLiteral("\u0422\u0435\u0441\u0442");
    const struct {
        const char* label;
        const char* draft;
        QByteArray content;
    } cases[] = {
        {"a Word document the suite cannot read", "____.docx", "broken Word document: three weeks of work"},
        {"an HTML draft not UTF-8", "____.doc", "three weeks of work \xff\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(SchoolDocHandler::root()).removeRecursively();
        const QString draft = storePath(QStringLiteral("drafts/") + QLatin1String(c.draft));
        schooltest::writeFile(draft, c.content);
        {
            // Thirty days less a minute old.
            QFile file(draft);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The old date is 2,591,940 seconds back, just inside the 30 days, so the draft is
            // still there for the open to find.
            ASSERT_TRUE(file.setFileTime(now.addSecs(-2'592'000 + 60), QFileDevice::FileModificationTime));
        }
        m_suite.available = true;
        // Nothing is stored under the key's digest name, so the open goes to the earlier name and
        // fails on the file there.
        EXPECT_EQ(ok({{"action", "open"}, {"key", key}}).value("conversionFailed"), true);
        ok({{"action", "save"}, {"key", key}, {"html", "a line"}});

        // The kept draft is named after the file it was, "____" and its extension, and not after
        // the key's present name.
        const QString kept = draft + QStringLiteral("~unread-20260304T050607Z");
        EXPECT_EQ(schooltest::readFile(kept), c.content);
        // A minute later the list's prune leaves it.
        common::Clock::setNowForTesting([=] { return now.addSecs(65); });
        ok({{"action", "list"}});
        EXPECT_EQ(schooltest::readFile(kept), c.content);
        common::Clock::setNowForTesting([=] { return now; });
    }
}

TEST_F(SchoolDocs, AFailedOpenIsRememberedAcrossARestartAndASuccessfulOpenForgetsIt) {
    schooltest::writeFile(storePath("drafts/essay.docx"), "three weeks of work");
    // Reads the folder at each call, so it can be used before and after a change.
    const auto keptDrafts = [] { return entries(storePath("drafts")).filter(QStringLiteral("~unread-")); };

    // The suite is missing at the open; the app starts again before the save.
    m_suite.available = false;
    EXPECT_EQ(ok({{"action", "open"}, {"key", "essay"}}).value("conversionFailed"), true);
    // A new handler over the same store has none of the old one's memory, so what the failed open
    // left behind must be on disk.
    m_handler = std::make_unique<SchoolDocHandler>(m_suite.converter(), nullptr);
    m_suite.available = true;
    ok({{"action", "save"}, {"key", "essay"}, {"html", "a line"}});
    // The suite works again at the save, so the save itself gives no hint that the draft had gone
    // unseen; only the remembered failure does.
    ASSERT_EQ(keptDrafts().size(), 1);
    EXPECT_EQ(schooltest::readFile(storePath("drafts/") + keptDrafts().first()),
              QByteArray("three weeks of work"));

    // A failed open, then one that reads the draft: the save after it replaces what was shown.
    QDir(SchoolDocHandler::root()).removeRecursively();
    schooltest::writeFile(storePath("drafts/essay.docx"), "three weeks of work");
    m_suite.available = false;
    EXPECT_EQ(ok({{"action", "open"}, {"key", "essay"}}).value("conversionFailed"), true);
    m_suite.available = true;
    // Reads the same file that failed a moment ago and must clear the mark, or the save below
    // would keep a copy of a draft the student did see.
    EXPECT_EQ(ok({{"action", "open"}, {"key", "essay"}}).value("source"), QStringLiteral("draft"));
    // Restarts here too: the forgetting must be on disk as well, not only in the handler that did
    // the open.
    m_handler = std::make_unique<SchoolDocHandler>(m_suite.converter(), nullptr);
    ok({{"action", "save"}, {"key", "essay"}, {"html", "a line"}});
    EXPECT_TRUE(keptDrafts().isEmpty());
}

// Holds the checks of the first request that reaches them on their worker until the test lets
// them go.
class HeldChecks {
public:
    // The observer is called on the worker at each named step. The step is compared as text, not
    // by pointer, and only a matching one reaches exchange(), so other steps do not use up the
    // single hold. The first match signals m_held and then blocks; later requests pass.
    HeldChecks()
        : m_observer([this](const char* step) {
              if (std::string_view(step) != "request checks" || m_taken.exchange(true)) return;
              m_held.release();
              // A safety net only: the test lets go.
              (void)m_released.tryAcquire(1, 120000);
          }) {}
    // Frees the worker even when a failed ASSERT leaves the test early; otherwise it would sit out
    // the whole time limit.
    ~HeldChecks() { letGo(); }
    HeldChecks(const HeldChecks&) = delete;
    HeldChecks& operator=(const HeldChecks&) = delete;

    // True once a request is really standing in its checks. Only then is it certain that what the
    // test sends next comes behind it.
    [[nodiscard]] bool waitHeld() {
        return waitUntil([&] { return m_held.available() > 0; });
    }
    void letGo() {
        // Releases once, though both the test and the destructor call it.
        if (!m_let.exchange(true)) m_released.release();
    }

private:
    // Atomic because the observer runs on worker threads while the test runs on its own.
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_let{false};
    QSemaphore m_held;
    QSemaphore m_released;
    BlockingWork::ScopedObserver m_observer;  // last: gone before the semaphores
};

// Sends a request without waiting; its label joins `order` when it is answered.
std::shared_ptr<Answer> start(SchoolDocHandler& handler, const QJsonObject& body, QStringList& order,
                              const QString& label) {
    // order is captured by reference and must outlive the reply, so tests declare it ahead of the
    // handler's requests and wait for their answers before it goes away.
    auto answer = std::make_shared<Answer>();
    handler.handle(body, [answer, &order, label](const QJsonValue& result, const QString& error) {
        answer->result = result;
        answer->error = error;
        ++answer->replies;
        order << label;
    });
    return answer;
}

TEST_F(SchoolDocs, OpenListAndRevealSentAfterASaveAreAnsweredFromItEvenWhileItsChecksAreHeld) {
    QStringList order;
    std::vector<std::shared_ptr<Answer>> answers;
    {
        // The block ends the hold: its destructor would free the worker if an ASSERT returned
        // before letGo().
        HeldChecks checks;
        answers.push_back(start(*m_handler,
                                {{"action", "save"}, {"key", "k"}, {"html", "two"}, {"title", "Two"}}, order,
                                "save"));
        // The save is inside its checks and has not written anything yet. A handler that gave out
        // a key's turns only after the checks would let the next requests go ahead.
        ASSERT_TRUE(checks.waitHeld());
        answers.push_back(start(*m_handler, {{"action", "open"}, {"key", "k"}}, order, "open"));
        answers.push_back(start(*m_handler, {{"action", "list"}}, order, "list"));
        answers.push_back(start(*m_handler, {{"action", "reveal"}, {"key", "k"}}, order, "reveal"));
        // Another key's request is not held up; by its answer the others had their chance.
        const auto other = start(*m_handler, {{"action", "open"}, {"key", "other"}}, order, "other");
        ASSERT_TRUE(waitUntil([&] { return other->replies == 1; }));
        checks.letGo();
        ASSERT_TRUE(waitUntil([&] { return order.size() == 5; }));
    }
    EXPECT_EQ(order.first(), QStringLiteral("other"));
    // The save comes right after the other key. The three readers behind it may finish in whatever
    // order, so only their contents are checked.
    EXPECT_EQ(order.at(1), QStringLiteral("save"));
    for (const auto& answer : answers) EXPECT_EQ(answer->error, QString());
    // The answers lie in the order sent: 1 is the open, 2 the list and 3 the reveal.
    EXPECT_TRUE(answers[1]->result.toObject().value("html").toString().contains("<body>two</body>"));
    const QJsonArray drafts = answers[2]->result.toObject().value("drafts").toArray();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].toObject().value("title"), QStringLiteral("Two"));
    EXPECT_EQ(m_opener->revealed, std::vector<QString>{storePath("drafts/k.docx")});
}

TEST_F(SchoolDocs, ASaveAndAnImportOfOneKeyAreAnsweredInTheOrderTheyCame) {
    const QJsonObject save{{"action", "save"}, {"key", "k"}, {"html", "mine"}};
    const QJsonObject import = importBody("k", "task.txt", "the task");
    // importSees is the source the import should answer with. Behind a save it finds that save's
    // draft; ahead of it there is no draft yet, so it shows the original it has stored.
    const struct {
        const char* first;
        const char* second;
        const char* importSees;
    } cases[] = {{"save", "import", "draft"}, {"import", "save", "original"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        QDir(SchoolDocHandler::root()).removeRecursively();
        // Takes the fitting request and overwrites its key, so the same request can go to "k" and
        // to the other key.
        const auto body = [&](const QString& action, const QString& key) {
            QJsonObject request = action == "save" ? save : import;
            request.insert("key", key);
            return request;
        };
        QStringList order;
        std::shared_ptr<Answer> imported;
        {
            HeldChecks checks;
            const auto first = start(*m_handler, body(c.first, "k"), order, c.first);
            ASSERT_TRUE(checks.waitHeld());
            const auto second = start(*m_handler, body(c.second, "k"), order, c.second);
            // The import is the first or the second request depending on the row, and its answer
            // is the one checked for what it saw.
            imported = QLatin1String(c.first) == "import" ? first : second;
            // The same request for another key, sent last, is not held up.
            const auto other = start(*m_handler, body(c.second, "other"), order, "other");
            ASSERT_TRUE(waitUntil([&] { return other->replies == 1; }));
            checks.letGo();
            ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
        }
        // The held request is answered before the one behind it, whichever of the two kinds it is.
        EXPECT_EQ(order, (QStringList{"other", c.first, c.second}));
        EXPECT_EQ(imported->error, QString());
        EXPECT_EQ(imported->result.toObject().value("source"), QString::fromLatin1(c.importSees));
        // In both orders the key ends with a draft, so an open shows it whatever the import
        // answered.
        EXPECT_EQ(ok({{"action", "open"}, {"key", "k"}}).value("source"), QStringLiteral("draft"));
    }
}

// Requests sent behind a save of "k" whose conversion is held: a waiting save of the key is
// answered by the save right behind it, never across another request of the key, nor by a save
// of another key that shares its line, nor by a save its checks refuse.
TEST_F(SchoolDocs, AWaitingSaveIsAnsweredByTheNextSaveOfItsKeyRightBehindIt) {
    // Keys of over 120 characters that differ only after their first 103 share a line.
    const QString longKey(130, QLatin1Char('a'));
    const QString otherLongKey = longKey + QStringLiteral("b");
    // The text serves as title too, so a saved draft can be recognised by its record as well as by
    // its body.
    const auto save = [](const QString& key, const QString& text) {
        return QJsonObject{{"action", "save"}, {"key", key}, {"html", text}, {"title", text}};
    };
    // In each row "one" is the held save and behind lists what is sent after it, with a label for
    // each. converted leaves out the saves that a later one answers: of "two", "three" and "four"
    // only "four" is converted, while an open, an import or a reveal in between forces "two" to be
    // converted too.
    const struct {
        const char* label;
        QString key;
        std::vector<std::pair<const char*, QJsonObject>> behind;
        QStringList converted;  // the texts converted to Word, in order
        QString draft;          // the text of the key's draft at the end
    } cases[] = {
        {"three saves",
         "k",
         {{"two", save("k", "two")}, {"three", save("k", "three")}},
         {"one", "three"},
         "three"},
        {"four saves",
         "k",
         {{"two", save("k", "two")}, {"three", save("k", "three")}, {"four", save("k", "four")}},
         {"one", "four"},
         "four"},
        {"an open between",
         "k",
         {{"two", save("k", "two")},
          {"open", {{"action", "open"}, {"key", "k"}}},
          {"three", save("k", "three")}},
         {"one", "two", "three"},
         "three"},
        {"an import between",
         "k",
         {{"two", save("k", "two")},
          {"import", importBody("k", "task.txt", "the task")},
          {"three", save("k", "three")}},
         {"one", "two", "three"},
         "three"},
        {"a reveal between",
         "k",
         {{"two", save("k", "two")},
          {"reveal", {{"action", "reveal"}, {"key", "k"}}},
          {"three", save("k", "three")}},
         {"one", "two", "three"},
         "three"},
        {"a later save its checks refuse",
         "k",
         {{"two", save("k", "two")}, {"refused", {{"action", "save"}, {"key", "k"}}}},
         {"one", "two"},
         "two"},
        {"a save of another key in the line",
         longKey,
         {{"two", save(longKey, "two")}, {"other", save(otherLongKey, "other")}},
         {"one", "two", "other"},
         "two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(SchoolDocHandler::root()).removeRecursively();
        // Cleared for each row, because the wait below looks for the first input and the
        // comparison further down takes the whole list.
        m_suite.wordInputs.clear();
        m_suite.hold();
        QStringList order;
        const auto first = start(*m_handler, save(c.key, "one"), order, "one");
        // "one" has been read by the suite and can no longer be answered by a later save, so the
        // merging concerns only those sent from here on.
        ASSERT_TRUE(waitUntil([&] { return m_suite.wordInputs.size() == 1; }));
        std::map<QString, std::shared_ptr<Answer>> answers;
        // The expected order of the replies is simply the order of sending; a save answered by a
        // later one still keeps its place before it.
        QStringList sent{"one"};
        for (const auto& [label, body] : c.behind) {
            answers[label] = start(*m_handler, body, order, label);
            sent << label;
        }
        m_suite.letGo();
        ASSERT_TRUE(waitUntil([&] { return order.size() == sent.size(); }));
        // A turn of the event loop for a second reply to a merged save, which the count of replies
        // below would show.
        testsupport::runEventLoopFor(1);

        EXPECT_EQ(order, sent);
        QStringList converted;
        for (const QByteArray& input : m_suite.wordInputs) {
            // Cuts the text out of the wrapped document: 6 is the length of "<body>", so the piece
            // runs from just after it up to "</body>".
            const qsizetype from = input.indexOf("<body>") + 6;
            converted << QString::fromUtf8(input.mid(from, input.indexOf("</body>") - from));
        }
        EXPECT_EQ(converted.join(u' ').toStdString(), c.converted.join(u' ').toStdString());
        EXPECT_EQ(first->error, QString());
        // A save answered by a later one has that save's answer.
        for (const auto& [label, answer] : answers) {
            EXPECT_EQ(answer->replies, 1) << label.toStdString();
            // The refused request has no HTML. It must get its own error and must not take the
            // waiting save down with it.
            EXPECT_EQ(answer->error, label == "refused" ? QStringLiteral("bad_request") : QString())
                << label.toStdString();
        }
        if (answers.count("three")) {
            EXPECT_EQ(answers["two"]->result, answers["three"]->result);
        }
        // What reads the draft between two saves sees the first of them.
        for (const char* reader : {"open", "import"}) {
            // Not every row has a reader between its saves; the row with the reveal has nothing in
            // its answer to compare.
            if (!answers.count(reader)) continue;
            EXPECT_TRUE(
                answers[reader]->result.toObject().value("html").toString().contains("<body>two</body>"))
                << reader;
        }
        // The file under the key's cleaned name holds the text of its last accepted save. In the
        // row with the long keys that shows the other key's save went to a file of its own.
        EXPECT_TRUE(schooltest::readFile(storePath("drafts/" + SchoolDocHandler::safeKey(c.key) + ".docx"))
                        .contains("<body>" + c.draft.toUtf8() + "</body>"));
        EXPECT_EQ(ok({{"action", "open"}, {"key", c.key}}).value("source"), QStringLiteral("draft"));
    }
}

// A list shows the saves sent before it; an open's conversion, or the one an import answers
// with, does not hold it up.
TEST_F(SchoolDocs, AListWaitsForNoConversionOfAnOpenOrOfAnImportsAnswer) {
    const struct {
        const char* label;
        QJsonObject body;
    } cases[] = {
        {"open", {{"action", "open"}, {"key", "k"}}},
        {"import", importBody("k", "task.txt", "the task")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(SchoolDocHandler::root()).removeRecursively();
        // A draft must be there first: for both rows it is what gets converted to HTML, since an
        // import of a key with a draft answers with the draft.
        ok({{"action", "save"}, {"key", "k"}, {"html", "mine"}, {"title", "Mine"}});
        // The names add up over the rows, so the wait is for one more than there are now.
        const qsizetype converting = m_suite.htmlInputs.size() + 1;
        m_suite.htmlGate.hold();
        QStringList order;
        const auto reading = start(*m_handler, c.body, order, c.label);
        // The draft's conversion has begun and waits.
        ASSERT_TRUE(waitUntil([&] { return m_suite.htmlInputs.size() == converting; }));
        const auto listing = start(*m_handler, {{"action", "list"}}, order, "list");
        // Expected rather than asserted, so that a failure still goes on to open the gate and does
        // not leave the conversion held.
        EXPECT_TRUE(waitUntil([&] { return listing->replies == 1; })) << "the list waited for the conversion";
        // Still unanswered: the list really went past the conversion and did not merely follow it.
        EXPECT_EQ(reading->replies, 0);
        m_suite.htmlGate.letGo();
        ASSERT_TRUE(waitUntil([&] { return listing->replies == 1; }));
        EXPECT_EQ(listing->error, QString());
        const QJsonArray drafts = listing->result.toObject().value("drafts").toArray();
        ASSERT_EQ(drafts.size(), 1);
        EXPECT_EQ(drafts[0].toObject().value("title"), QStringLiteral("Mine"));
        ASSERT_TRUE(waitUntil([&] { return reading->replies == 1; }));
        EXPECT_EQ(reading->error, QString());
        EXPECT_EQ(reading->result.toObject().value("source"), QStringLiteral("draft"));
    }
}

// The Linux file manager's side of a reveal, on a private session bus.

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call, with the URIs it was given, so a test can count the calls as well
    // as look at them.
    QList<QStringList> shown;
public slots:
    // The bus finds this slot by its name and argument types, a list of URIs and a startup id, so
    // neither may change. The id plays no part here.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// Takes the place of the desktop's handler for file URLs, so an opened folder is noted and no real
// program starts.
class FolderRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // A slot, because QDesktopServices calls it by name with the URL as its argument.
    void open(const QUrl& url) { opened << url; }
};

TEST(RevealInFileManager, SelectsTheFileThroughFileManager1AndOpensItsFolderWithoutOne) {
    // A connection with a name of its own, which the test can close at the end without touching
    // the shared session connection.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-files"));
    ASSERT_TRUE(bus.isConnected()) << "the test needs a private session bus (dbus-run-session)";
    FakeFileManager files;
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds the object to call.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &files,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    FolderRecorder folders;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");

    const auto opener = platform::makeXdgDesktopOpener();
    // The file need not exist for this. The space in its name is there to show that the URI is
    // percent-encoded.
    const QString draft =
        testsupport::testHome() + QStringLiteral("/.orvanta/school-docs/drafts/My essay.docx");
    opener->revealFile(draft);
    ASSERT_TRUE(waitUntil([&] { return !files.shown.isEmpty(); }));
    EXPECT_EQ(files.shown.first(), QStringList{QUrl::fromLocalFile(draft).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(files.shown.first().first().endsWith(QStringLiteral("/My%20essay.docx")));
    // The folder is the second choice: with a file manager on the bus it must not be opened as
    // well.
    EXPECT_TRUE(folders.opened.isEmpty());

    // No file manager on the bus: the folder opens instead.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    opener->revealFile(draft);
    ASSERT_TRUE(waitUntil([&] { return !folders.opened.isEmpty(); }));
    // The folder that holds the draft, not the draft, which the desktop would have opened in its
    // editor.
    EXPECT_EQ(folders.opened.first(), QUrl::fromLocalFile(QFileInfo(draft).absolutePath()));
    // Still the one call from before: with the name gone, the second reveal did not reach the fake
    // file manager.
    EXPECT_EQ(files.shown.size(), 1);
    // Needed before the function ends, since the handler refers to the local recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-files"));
}

}  // namespace

#include "SchoolDocsTest.moc"
