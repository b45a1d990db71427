// The files shared with the watcher daemon under ~/.orvanta.
#include "school/SchoolBrowserBridgeInstaller.h"
#include "school/SchoolFiles.h"
#include "school/SchoolPlatformConnection.h"
#include "school/SchoolPlatformStatus.h"
#include "school/SchoolWatcherService.h"

#include "SchoolTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace schooltest;

namespace {

// Starts and ends each test with no .orvanta folder under homePath, so a test sees just the state
// files it wrote itself or had the app write. The tests share one pattern: write a file with the
// exact bytes the daemon might leave, call the app's reader or patcher, then look at the returned
// value or at the file again.
class SchoolStateFiles : public ::testing::Test {
protected:
    void SetUp() override { QDir(homePath(".orvanta")).removeRecursively(); }
    void TearDown() override { QDir(homePath(".orvanta")).removeRecursively(); }
};

// The inode tells a replaced file from an untouched one: a save that writes a new file and renames
// it over the old one changes the number even when the bytes are equal. A path that cannot be
// examined gives 0.
ino_t inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// QFileInfo reports the owner's rights twice for a file the current user owns, once as the Owner
// flags and once as the User flags, so an exact comparison needs both sets. Group and other flags
// are absent, and one extra bit set for them makes the comparison fail.
QFile::Permissions ownerOnly(bool folder) {
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    // A folder needs the execute bit to be entered, while a state file or log must not have it.
    if (folder) p |= QFile::ExeOwner | QFile::ExeUser;
    return p;
}

TEST_F(SchoolStateFiles, StaleMarkingPatchesTheDaemonsObjectAndKeepsItsOwnKeys) {
    // The object mixes keys the app knows with two it has to carry through untouched, daemonNote
    // at the top and steps inside recipe. schoolLabel is left out on purpose, to see that patching
    // adds no key.
    const QByteArray written = R"({"sourceKey":"vendor:canvas","platformLabel":"Canvas","connected":true,
        "syncMode":"browser","actionReason":"none","recipe":{"version":"3","confidence":0.5,"state":"ok","steps":4},
        "daemonNote":"kept"})";
    writeFile(SchoolPlatformStatus::filePath(), written);
    SchoolPlatformStatus::markStatusStale();
    const QJsonObject stale = readObject(SchoolPlatformStatus::filePath());
    // Three values change: connected from true to false, actionReason from "none" to
    // "connector_stale", and recipe.state from "ok" to "stale".
    EXPECT_EQ(stale["connected"], false);
    EXPECT_EQ(stale["actionReason"], "connector_stale");
    EXPECT_EQ(stale["daemonNote"], "kept");
    // The nested object is compared whole, so losing version, confidence or steps while setting
    // the state fails here.
    EXPECT_EQ(stale["recipe"].toObject(),
              (QJsonObject{{"version", "3"}, {"confidence", 0.5}, {"state", "stale"}, {"steps", 4}}));
    // A patch that decoded the status and wrote it out again from its fields could add an empty or
    // null schoolLabel. The key must stay absent.
    EXPECT_FALSE(stale.contains("schoolLabel"));
    // The file left after patching is readable and writable by its owner alone.
    EXPECT_EQ(QFileInfo(SchoolPlatformStatus::filePath()).permissions(), ownerOnly(false));

    // Already stale: nothing is written (a rewrite would be a new file).
    const ino_t before = inode(SchoolPlatformStatus::filePath());
    // The second call finds the state the first one left, so it must return without saving. The
    // inode comparison below shows that, where comparing contents could not.
    SchoolPlatformStatus::markStatusStale();
    EXPECT_EQ(inode(SchoolPlatformStatus::filePath()), before);
}

TEST_F(SchoolStateFiles, StatusesThatWaitOnTheStudentOrCannotBeReadAreLeftAlone) {
    // Both reasons mean the next step is the student's. Overwriting them with "connector_stale"
    // would lose that, so the file must stay as it is even though connected is true and would
    // otherwise be patched.
    for (const char* reason : {"reauth_required", "challenge_paused"}) {
        const QByteArray content =
            QByteArray(
                R"({"sourceKey":"k","platformLabel":"P","connected":true,"syncMode":"s","actionReason":")") +
            reason + "\"}";
        writeFile(SchoolPlatformStatus::filePath(), content);
        SchoolPlatformStatus::markStatusStale();
        // Compares raw bytes and not parsed objects, so even a rewrite with the same values in
        // another key order or spacing is caught.
        EXPECT_EQ(readFile(SchoolPlatformStatus::filePath()), content) << reason;
    }
    // Here connected is the string "yes" and not a boolean. A status that does not decode is left
    // byte for byte as found, not repaired or replaced.
    const QByteArray unreadable =
        R"({"sourceKey":"k","platformLabel":"P","connected":"yes","syncMode":"s","actionReason":"none"})";
    writeFile(SchoolPlatformStatus::filePath(), unreadable);
    SchoolPlatformStatus::markStatusStale();
    EXPECT_EQ(readFile(SchoolPlatformStatus::filePath()), unreadable);
}

TEST_F(SchoolStateFiles, ConnectionNeedsConnectedAtButNotSchoolLabel) {
    // This first object has connectedAt and no schoolLabel key, and it loads. The second turns
    // that round: schoolLabel is present as null and connectedAt is missing, and load() gives
    // nothing.
    writeFile(
        SchoolPlatformConnection::filePath(),
        R"({"platformId":"canvas","platformLabel":"Canvas","origin":"https://s.example","profileKey":"canvas","connectedAt":"2025-01-31T08:15:00Z"})");
    EXPECT_TRUE(SchoolPlatformConnection::load().has_value());
    writeFile(
        SchoolPlatformConnection::filePath(),
        R"({"platformId":"canvas","platformLabel":"Canvas","origin":"https://s.example","profileKey":"canvas","schoolLabel":null})");
    EXPECT_FALSE(SchoolPlatformConnection::load().has_value());
}

// Names the daemon took from a portal page or the service show as what they are: marks that
// reorder the text, U+FEFF and control characters are gone (those that break a line become
// spaces), whichever way the app reads them.
TEST_F(SchoolStateFiles, LabelsLoseReorderingMarksByteOrderMarksAndControls) {
    // One label and the text expected from it. The same pair is run through cleanLabel and the
    // three readers below, so a reader that skips the cleaning fails under the case's name.
    struct Case {
        const char* name;
        QString written;
        QString shown;
    };
    // The override case shows the harm: after U+202E, "gnp.exe" is drawn backwards as "exe.png".
    // In the escape case just the control characters go, so the printable "[31m" stays. Tab, line
    // feed, U+0085 and carriage return each become one space, and the last one stays at the end
    // because nothing is trimmed. The joiner U+200D and the mark U+200E must survive, since emoji
    // sequences and mixed-direction text need them.
    const std::vector<Case> cases{
        {"right-to-left override", QStringLiteral("Canvas \u202Egnp.exe"), QStringLiteral("Canvas gnp.exe")},
        {"embeddings and pop", QStringLiteral("\u202A\u202B\u202CCanvas\u202D"), QStringLiteral("Canvas")},
        {"isolates", QStringLiteral("\u2066Riverside\u2067 \u2068High\u2069"), QStringLiteral("Riverside High")},
        {"byte order mark", QStringLiteral("\uFEFFRiverside\uFEFF High"), QStringLiteral("Riverside High")},
        {"NUL", QStringLiteral("Canvas") + QChar(u'\0') + QStringLiteral("LMS"), QStringLiteral("CanvasLMS")},
        {"escape sequence", QStringLiteral("Canvas\u001b[31m\u0007LMS\u007f"), QStringLiteral("Canvas[31mLMS")},
        {"C1 controls", QStringLiteral("Canvas\u0080\u009bLMS\u009f"), QStringLiteral("CanvasLMS")},
        {"line-breaking controls", QStringLiteral("North\tRiverside\nHigh\u0085School\r"),
         QStringLiteral("North Riverside High School ")},
        {"kept: letters, joiners and marks of other scripts",
         QStringLiteral("École \u0645\u062F\u0631\u0633\u0629 \U0001F469\u200D\U0001F393\u200E"),
         QStringLiteral("École \u0645\u062F\u0631\u0633\u0629 \U0001F469\u200D\U0001F393\u200E")},
    };
    for (const Case& c : cases) {
        const std::string shown = c.shown.toStdString();
        EXPECT_EQ(SchoolFiles::cleanLabel(c.written).toStdString(), shown) << c.name;
        // Both labels get the same raw text, so one table row checks the required platformLabel
        // and the optional schoolLabel together.
        const QJsonObject connection{{"platformId", "canvas"},     {"platformLabel", c.written},
                                     {"schoolLabel", c.written},   {"origin", "https://s.example"},
                                     {"profileKey", "canvas"},     {"connectedAt", "2025-01-31T08:15:00Z"}};
        writeFile(SchoolPlatformConnection::filePath(), QJsonDocument(connection).toJson());
        const std::optional<SchoolPlatformConnection> saved = SchoolPlatformConnection::load();
        // Odd characters in a label must not make the connection unreadable. The assertion also
        // has to come before the dereferences that follow.
        ASSERT_TRUE(saved.has_value()) << c.name;
        EXPECT_EQ(saved->platformLabel.toStdString(), shown) << c.name;
        // If the optional label were dropped, value_or would give an empty string, which matches
        // none of the expected texts, so a lost label fails as well as an uncleaned one.
        EXPECT_EQ(saved->schoolLabel.value_or(QString()).toStdString(), shown) << c.name;

        // As the daemon writes the line: U+0085 escaped, since it ends a line.
        const QString line = QString::fromUtf8(QJsonDocument(connection).toJson(QJsonDocument::Compact))
                                 .replace(QChar(0x85), QStringLiteral("\\u0085"));
        // The daemon reports a connection as a marker, a tab and one line of compact JSON. JSON
        // escapes tabs and line feeds inside strings, so even the line-breaking case leaves a
        // single raw tab, the separator, and stays on one line.
        const std::optional<SchoolPlatformConnection> reported =
            SchoolWatcherService::parseDiscoveryOutput(QStringLiteral("ORVANTA_SCHOOL_CONNECTED\t") + line);
        ASSERT_TRUE(reported.has_value()) << c.name;
        EXPECT_EQ(reported->platformLabel.toStdString(), shown) << c.name;
        EXPECT_EQ(reported->schoolLabel.value_or(QString()).toStdString(), shown) << c.name;

        // The status file is the third way in. It carries the five keys the other tests give a
        // readable status, plus schoolLabel.
        writeFile(SchoolPlatformStatus::filePath(),
                  QJsonDocument(QJsonObject{{"sourceKey", "vendor:canvas"},
                                            {"platformLabel", c.written},
                                            {"schoolLabel", c.written},
                                            {"connected", true},
                                            {"syncMode", "browser"},
                                            {"actionReason", "none"}})
                      .toJson());
        const std::optional<SchoolPlatformStatus> status = SchoolPlatformStatus::load();
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(status->platformLabel.toStdString(), shown) << c.name;
        EXPECT_EQ(status->schoolLabel.value_or(QString()).toStdString(), shown) << c.name;
    }
}

TEST_F(SchoolStateFiles, LearningRequestFallsBackToTheVendorKeyWithoutAStatus) {
    // The values follow the struct's field order: platform id, platform label, school label,
    // origin, profile key, connectedAt. The "x" is no date, which does not matter here because the
    // struct is built directly and not loaded from a file.
    const SchoolPlatformConnection connection{"canvas", "Canvas", std::nullopt, "https://s.example",
                                              "canvas", "x"};
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2025-01-31T08:15:00.700Z"), Qt::ISODateWithMs);
    // Without a status the key is "vendor:" followed by "canvas", and missingCapabilities is an
    // empty array, not an absent key. The start time loses its fraction and is not rounded:
    // 08:15:00.700 becomes 08:15:00, not 08:15:01.
    EXPECT_EQ(SchoolLearningRequest::make(connection, std::nullopt, now),
              (QJsonObject{{"sourceKey", "vendor:canvas"},
                           {"origin", "https://s.example"},
                           {"startedAt", "2025-01-31T08:15:00Z"},
                           {"missingCapabilities", QJsonArray{}}}));
    // With a status present its own sourceKey replaces the vendor key, and its missing
    // capabilities are carried over into the array.
    SchoolPlatformStatus status;
    status.sourceKey = QStringLiteral("school:42");
    status.missingCapabilities = std::vector<QString>{QStringLiteral("grades")};
    const QJsonObject request = SchoolLearningRequest::make(connection, status, now);
    EXPECT_EQ(request["sourceKey"], "school:42");
    EXPECT_EQ(request["missingCapabilities"], (QJsonArray{"grades"}));
}

TEST_F(SchoolStateFiles, TheLogIsPrivateAndStartsAfreshOnlyPastFiveMillionBytes) {
    // Asking for the path also prepares it: SetUp removed the folder, yet right after this call
    // the log and both folders above it exist with private permissions.
    const QString path = SchoolWatcherService::watcherLogPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).permissions(), ownerOnly(false));
    EXPECT_EQ(QFileInfo(SchoolFiles::watcherFolder()).permissions(), ownerOnly(true));
    EXPECT_EQ(QFileInfo(SchoolFiles::orvantaFolder()).permissions(), ownerOnly(true));

    // The limit is inclusive. A log of exactly 5,000,000 bytes is kept, and one byte more makes
    // the next watcherLogPath() call return an empty file. The size is looked at during that call,
    // so each check asks for the path again.
    writeFile(path, QByteArray(5'000'000, 'x'));
    EXPECT_EQ(QFileInfo(SchoolWatcherService::watcherLogPath()).size(), 5'000'000);
    writeFile(path, QByteArray(5'000'001, 'x'));
    EXPECT_EQ(QFileInfo(SchoolWatcherService::watcherLogPath()).size(), 0);
    // Starting afresh must not loosen the permissions, whether the file was truncated or created
    // anew.
    EXPECT_EQ(QFileInfo(path).permissions(), ownerOnly(false));
}

// --- the browsers' native-messaging host ---

class SchoolBrowserBridge : public ::testing::Test {
protected:
    // The installer decides by the browser folders it finds under .config, so leftovers from
    // another test would change which manifests it writes.
    void SetUp() override { QDir(homePath(".config")).removeRecursively(); }
    void TearDown() override { QDir(homePath(".config")).removeRecursively(); }
    // The helper program is expected beside the test program. The process tests below start this
    // same file, so it has to be built into that folder.
    static QString bridge() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/OrvantaSchoolBridge");
    }
};

TEST_F(SchoolBrowserBridge, ManifestsGoToTheBrowsersThisUserHasAndPointAtTheHelper) {
    // The two browsers start differently: Chrome has its own folder but no NativeMessagingHosts
    // inside it, while Chromium already has a manifest with an old path. The first needs a folder
    // created, the second a file replaced.
    QDir().mkpath(homePath(".config/google-chrome"));
    QDir().mkpath(homePath(".config/chromium/NativeMessagingHosts"));
    writeFile(homePath(".config/chromium/NativeMessagingHosts/com.orvanta.school_bridge.json"),
              "{\"path\":\"/old\"}");

    const QStringList written = SchoolBrowserBridgeInstaller::installFor(bridge());
    // One entry for each browser folder found. A browser without a folder adds nothing.
    EXPECT_EQ(written.size(), 2);
    for (const char* browser : {"google-chrome", "chromium"}) {
        const QString file = homePath(".config/") + QLatin1String(browser) +
                             QStringLiteral("/NativeMessagingHosts/com.orvanta.school_bridge.json");
        const QJsonObject manifest = readObject(file);
        // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order
        // the installer wrote them in. An exact list also catches extra keys.
        EXPECT_EQ(manifest.keys(), (QStringList{"allowed_origins", "description", "name", "path", "type"}))
            << browser;
        EXPECT_EQ(manifest["name"], "com.orvanta.school_bridge");
        EXPECT_EQ(manifest["description"], "Orvanta school portal bridge");
        // On Linux the browser needs an absolute path here, and it must be the new helper's path,
        // not the "/old" that Chromium's file held.
        EXPECT_EQ(manifest["path"], QFileInfo(bridge()).absoluteFilePath());
        EXPECT_EQ(manifest["type"], "stdio");
        const QString origin = manifest["allowed_origins"].toArray().at(0).toString();
        EXPECT_TRUE(origin.startsWith("chrome-extension://") && origin.endsWith('/'));
        EXPECT_EQ(origin.size(), 52);
    }
    // Installing must not create a folder for a browser the user does not have, as that would make
    // it look installed.
    EXPECT_FALSE(QFileInfo::exists(homePath(".config/microsoft-edge")));
}

TEST_F(SchoolBrowserBridge, WithoutTheHelperNothingIsWrittenOrRemoved) {
    QDir().mkpath(homePath(".config/google-chrome/NativeMessagingHosts"));
    const QString earlier =
        homePath(".config/google-chrome/NativeMessagingHosts/com.orvanta.school_bridge.json");
    writeFile(earlier, "{\"path\":\"/elsewhere\"}");
    // A helper path that does not exist stops the installation before it touches anything, so a
    // manifest pointing at another copy keeps working.
    EXPECT_TRUE(SchoolBrowserBridgeInstaller::installFor(homePath("missing/OrvantaSchoolBridge")).isEmpty());
    EXPECT_EQ(readFile(earlier), "{\"path\":\"/elsewhere\"}");
}

// Builds one native message: a four-byte little-endian length, then the JSON. The length counts
// bytes of the body without the header, so {"type":"ping"} is preceded by 15.
QByteArray frame(const QByteArray& json) {
    QByteArray data(4, '\0');
    qToLittleEndian(static_cast<quint32>(json.size()), data.data());
    return data + json;
}

TEST_F(SchoolBrowserBridge, TheHelperAnswersAPingWithTheVersionAndRefusesTheRest) {
    QProcess helper;
    helper.start(bridge(), {});
    ASSERT_TRUE(helper.waitForStarted());
    // Both messages go out in one write, so the helper has to separate them by their lengths and
    // cannot treat one read as one message.
    helper.write(frame(R"({"type":"ping"})") + frame(R"({"type":"readFile","path":"/etc/passwd"})"));
    // Closing the input right after a whole message is the normal end, and it is what lets the
    // helper exit with 0.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0);
    QByteArray out = helper.readAllStandardOutput();
    std::vector<QJsonObject> answers;
    // Takes the answers off the front one frame at a time: read the length, parse that many bytes
    // after the header, then drop both. Each turn removes at least the four header bytes, so the
    // loop ends.
    while (out.size() >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(out.constData());
        answers.push_back(QJsonDocument::fromJson(out.mid(4, length)).object());
        out.remove(0, 4 + length);
    }
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[0]["type"], "pong");
    // Only the presence of a version is checked, so the test does not change with each release.
    EXPECT_FALSE(answers[0]["version"].toString().isEmpty());
    // An unknown type gets an answer and does not end the helper, and the answer is compared
    // whole, so it can hold nothing about the requested path.
    EXPECT_EQ(answers[1], (QJsonObject{{"type", "error"}, {"error", "unsupported"}}));
}

// A message cut off, stalled half-way or too large ends the helper with an error status (never
// 0, which means the browser closed the pipe between messages), after answering what was whole.
TEST_F(SchoolBrowserBridge, TheHelperFailsOnACutStalledOrOversizedMessage) {
    // Builds a length with no body behind it, so that a case can announce more bytes than it
    // sends.
    const auto header = [](quint32 length) {
        QByteArray data(4, '\0');
        qToLittleEndian(length, data.data());
        return data;
    };
    // closeInput chooses between an input that ends and one that goes silent, which the helper
    // must report with different exit codes.
    struct Case {
        const char* name;
        QByteArray input;
        bool closeInput;
        int exitCode;
        QByteArray lastAnswerType;
    };
    const QByteArray ping = frame(R"({"type":"ping"})");
    // Each case opens with a whole ping, so a "pong" as the last answer proves that earlier work
    // was not lost. Sending 4 bytes of an announced 20, or 2 of the 4 header bytes, and then
    // closing gives 2. The same 4 of 20 with the input left open gives 3. An announced 2 MiB is
    // refused from the header alone with 1, after an "error" answer.
    const std::vector<Case> cases{
        {"body cut by the end of input", ping + header(20) + R"({"ty)", true, 2, "pong"},
        {"header cut by the end of input", ping + QByteArray(2, '\1'), true, 2, "pong"},
        {"rest never comes", ping + header(20) + R"({"ty)", false, 3, "pong"},
        {"too large", ping + header(2 * 1024 * 1024), false, 1, "error"},
    };
    for (const Case& c : cases) {
        QProcess helper;
        helper.start(bridge(), {});
        ASSERT_TRUE(helper.waitForStarted()) << c.name;
        helper.write(c.input);
        if (c.closeInput) helper.closeWriteChannel();
        // The input stays open in the stalled case: the helper must give up by itself.
        ASSERT_TRUE(helper.waitForFinished(60000)) << c.name;
        // Checked apart from the code because a crash also ends the process, and the exit code
        // means something only after a normal exit.
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(helper.exitCode(), c.exitCode) << c.name;
        QByteArray out = helper.readAllStandardOutput();
        QJsonObject last;
        // Keeps just the last answer, the one that tells how the helper treated the broken
        // message.
        while (out.size() >= 4) {
            const quint32 length = qFromLittleEndian<quint32>(out.constData());
            last = QJsonDocument::fromJson(out.mid(4, length)).object();
            out.remove(0, 4 + length);
        }
        EXPECT_EQ(last["type"].toString().toUtf8(), c.lastAnswerType) << c.name;
    }
}

// A message has a few seconds from its first byte in all: one that trickles in, each byte well
// within that time of the one before, still ends the helper while its input stays open.
TEST_F(SchoolBrowserBridge, AMessageThatTricklesInEndsTheHelper) {
    QProcess helper;
    helper.start(bridge(), {});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray header(4, '\0');
    // The message announces 1000 bytes, but at most 61 are ever sent, the "{" and up to sixty "x".
    // It can never become whole, so the helper can end only by giving up.
    qToLittleEndian(quint32{1000}, header.data());
    helper.write(frame(R"({"type":"ping"})") + header + "{");
    int trickled = 0;
    while (helper.state() != QProcess::NotRunning && trickled < 60) {
        // Serves as the one-second pause between bytes as well as the check for the end. If the
        // helper exits during the wait, no further byte is written to it.
        if (helper.waitForFinished(1000)) break;
        helper.write("x");
        ++trickled;
    }
    ASSERT_EQ(helper.state(), QProcess::NotRunning) << "still waiting for the message after a minute";
    EXPECT_LT(trickled, 60);
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    // The same code as for a message that stops half-way: both are messages that did not arrive in
    // time.
    EXPECT_EQ(helper.exitCode(), 3);
}

// A browser that never reads the answers does not keep the helper blocked in a write: it gives
// up with a status of its own (not the one for a closed pipe, which stays open here).
TEST_F(SchoolBrowserBridge, ABrowserThatNeverReadsTheAnswersEndsTheHelper) {
    const QString fifo = homePath("bridge-answers.fifo");
    // mkfifo fails if the name is taken, so a pipe left by an interrupted run has to go first.
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Held open and never read: the helper's answers fill the pipe.
    const int unread = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The reading end must be open before the helper starts, since opening a FIFO for writing
    // normally waits for a reader. O_NONBLOCK lets this open return at once although no writer
    // exists yet.
    ASSERT_GE(unread, 0);
    QProcess helper;
    helper.setStandardOutputFile(fifo);
    helper.start(bridge(), {});
    ASSERT_TRUE(helper.waitForStarted());
    // Far more answers than a pipe holds.
    helper.write(frame(R"({"type":"ping"})").repeated(5000));
    EXPECT_TRUE(helper.waitForFinished(60000)) << "blocked writing answers nobody reads";
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    // Differs from the codes 1, 2 and 3 of the input failures above, so the cause can be told from
    // the status.
    EXPECT_EQ(helper.exitCode(), 5);
    ::close(unread);
    QFile::remove(fifo);
}

}  // namespace
