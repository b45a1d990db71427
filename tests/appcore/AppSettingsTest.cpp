/*
 * Checks what an AppSettings object takes from the stored preferences, what it writes back and
 * when it signals a change. The fixture tests begin with reset UserDefaults, seed a key where the
 * case needs one, and build their object through AppSettingsTestAccess instead of using the shared
 * instance, so no test inherits another's values. A second object built over the same store plays
 * the part of the next start of the app.
 */
#include "TestHome.h"
#include "AppSettingsTestAccess.h"
#include "appcore/AppSettings.h"
#include "common/UserDefaults.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace {

using common::UserDefaults;

// The reset before a test clears what earlier code in the process left behind, and the one after
// it keeps this test's values from reaching later tests.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::resetUserDefaults(); }
    void TearDown() override { testsupport::resetUserDefaults(); }
};

TEST_F(AppSettingsTest, FirstStartHasTheDefaultsAndWritesOnlyProviderAndDemoRecording) {
    auto settings = AppSettingsTestAccess::make();
    EXPECT_EQ(settings->provider(), LLMProvider::hosted);
    EXPECT_TRUE(settings->spokenTipsEnabled());
    EXPECT_EQ(settings->customInstructions(), QString());
    EXPECT_EQ(settings->subject(), CoachingSubject::general);
    EXPECT_EQ(settings->spokenVoice(), QStringLiteral("Samantha"));
    EXPECT_TRUE(settings->demoRecordingModeEnabled());

    // Reads the settings file directly, so this sees what was stored and not what the object holds
    // in memory. The key list is compared whole: a constructor that also stored, say, the default
    // voice would fail here.
    QSettings file(UserDefaults::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.allKeys(), (QStringList{"demoRecordingMode", "llmProvider"}));
    EXPECT_EQ(file.value("llmProvider").toString(), QStringLiteral("hosted"));
    EXPECT_EQ(file.value("demoRecordingMode").toString(), QStringLiteral("true"));
}

// One stored text and a predicate on the settings read from it. Returning a bool lets a single
// table cover subjects, strings and switches.
struct StoredCase {
    const char* name;
    const char* key;
    QString stored;
    std::function<bool(const AppSettings&)> check;
};

class AppSettingsStored : public ::testing::TestWithParam<StoredCase> {
protected:
    void SetUp() override { testsupport::resetUserDefaults(); }
    void TearDown() override { testsupport::resetUserDefaults(); }
};

TEST_P(AppSettingsStored, ReadsStoredValuesLikeThePreferencesDo) {
    const StoredCase& c = GetParam();
    // The value goes in before the object is built, so the constructor already finds it.
    UserDefaults::set(QString::fromLatin1(c.key), c.stored);
    auto settings = AppSettingsTestAccess::make();
    EXPECT_TRUE(c.check(*settings));
}

// Fallbacks differ by key. An unknown subject becomes general, and a voice is trimmed first, so
// three spaces count as empty and give Samantha. For spokenTipsEnabled, "1" and "YES" are on while
// "0" and "loud" are off, although its default is on; demoRecordingMode stays on for "maybe" and
// goes off for "false". Custom instructions keep their outer spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsStored,
    ::testing::Values(
        StoredCase{"subjectRawValue", "coachingSubject", "mathAI",
                   [](const AppSettings& s) { return s.subject() == CoachingSubject::mathAI; }},
        StoredCase{"subjectLabelIsUnknown", "coachingSubject", "Biology",
                   [](const AppSettings& s) { return s.subject() == CoachingSubject::general; }},
        StoredCase{"subjectOtherWord", "coachingSubject", "astrology",
                   [](const AppSettings& s) { return s.subject() == CoachingSubject::general; }},
        StoredCase{"voiceTrimmed", "spokenVoice", " Daniel \n",
                   [](const AppSettings& s) { return s.spokenVoice() == "Daniel"; }},
        StoredCase{"voiceOnlySpaces", "spokenVoice", "   ",
                   [](const AppSettings& s) { return s.spokenVoice() == "Samantha"; }},
        StoredCase{"demoRecordingString", "demoRecordingMode", "maybe",
                   [](const AppSettings& s) { return s.demoRecordingModeEnabled(); }},
        StoredCase{"demoRecordingOff", "demoRecordingMode", "false",
                   [](const AppSettings& s) { return !s.demoRecordingModeEnabled(); }},
        StoredCase{"spokenTipsOff", "spokenTipsEnabled", "false",
                   [](const AppSettings& s) { return !s.spokenTipsEnabled(); }},
        StoredCase{"spokenTipsNumberZero", "spokenTipsEnabled", "0",
                   [](const AppSettings& s) { return !s.spokenTipsEnabled(); }},
        StoredCase{"spokenTipsNumberOne", "spokenTipsEnabled", "1",
                   [](const AppSettings& s) { return s.spokenTipsEnabled(); }},
        StoredCase{"spokenTipsYes", "spokenTipsEnabled", "YES",
                   [](const AppSettings& s) { return s.spokenTipsEnabled(); }},
        StoredCase{"spokenTipsWord", "spokenTipsEnabled", "loud",
                   [](const AppSettings& s) { return !s.spokenTipsEnabled(); }},
        StoredCase{"customInstructionsKeptAsStored", "customInstructions", " Be brief, please. ",
                   [](const AppSettings& s) { return s.customInstructions() == " Be brief, please. "; }}),
    testsupport::CaseName());

TEST_F(AppSettingsTest, AssignmentPublishesThenWritesThroughEvenWhenUnchanged) {
    auto settings = AppSettingsTestAccess::make();
    QSignalSpy subjectSpy(settings.get(), &AppSettings::subjectChanged);
    QString storedWhenPublished;
    // Runs inside the setter, as sender and receiver share a thread, and so captures the store at
    // the moment of the signal. If the signal never came, the string would stay null and the check
    // for "<absent>" would fail too.
    QObject::connect(settings.get(), &AppSettings::spokenVoiceChanged, settings.get(),
                     [&] { storedWhenPublished = UserDefaults::string("spokenVoice").value_or("<absent>"); });

    settings->setSubject(CoachingSubject::tok);
    // The same value again must still signal, hence the count of 2.
    settings->setSubject(CoachingSubject::tok);
    EXPECT_EQ(subjectSpy.count(), 2);
    EXPECT_EQ(UserDefaults::string("coachingSubject"), QStringLiteral("tok"));

    settings->setSpokenVoice(QStringLiteral(" Karen "));
    EXPECT_EQ(storedWhenPublished, QStringLiteral("<absent>"));  // observers hear first
    // The setter stores the voice with its spaces; the trimming shows up when a new object reads
    // it, as "Karen" below.
    EXPECT_EQ(UserDefaults::string("spokenVoice"), QStringLiteral(" Karen "));

    settings->setSpokenTipsEnabled(false);
    settings->setDemoRecordingModeEnabled(false);
    // An unquoted comma in an INI value splits it into a list, so this text also shows that the
    // instructions come back as one string.
    settings->setCustomInstructions(QStringLiteral("Focus on thesis, evidence"));
    auto reread = AppSettingsTestAccess::make();
    EXPECT_FALSE(reread->spokenTipsEnabled());
    EXPECT_FALSE(reread->demoRecordingModeEnabled());
    EXPECT_EQ(reread->customInstructions(), QStringLiteral("Focus on thesis, evidence"));
    EXPECT_EQ(reread->subject(), CoachingSubject::tok);
    EXPECT_EQ(reread->spokenVoice(), QStringLiteral("Karen"));
}

TEST(AppSettingsShared, IsOneInstance) {
    EXPECT_EQ(&AppSettings::shared(), &AppSettings::shared());
}

}  // namespace
