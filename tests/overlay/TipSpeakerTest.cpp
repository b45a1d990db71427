/*
 * Takes a tip from its written text to speech: the text is reduced to its spoken form, voice and
 * rate are translated, and the result goes to a child process or, in the sandboxed case, to a
 * synthesizer object. The process tests install a shell script as the speech command through
 * platform::Services and then read the files the script wrote under its process id. Services is
 * one shared instance, so tests that replace a command, synthesizer or output put null back at the
 * end. The remaining tests cover the mute question, answered by a scripted pactl, and running a
 * shell command with a time limit.
 */
#include "overlay/TipSpeaker.h"
#include "platform/AudioOutput.h"
#include "platform/Services.h"
#include "platform/Shell.h"
#include "platform/Speech.h"

#include "CaseName.h"
#include "TestHome.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <signal.h>

namespace {

// ---- spoken form

struct SpokenCase {
    const char* name;
    QString text;
    QString expected;
};

class TipSpeakerSpokenText : public ::testing::TestWithParam<SpokenCase> {};

TEST_P(TipSpeakerSpokenText, DropsNotesAndAsides) {
    EXPECT_EQ(TipSpeaker::spokenText(GetParam().text), GetParam().expected);
}

// Two rules are easy to confuse here. A run of two or more white characters becomes one space even
// when it contains line breaks, so "Tip.\n\nMore text." gives "Tip. More text.", while a single
// line break on its own stays. An aside is dropped only when it is closed: "A (b) c (d" loses
// "(b)" and keeps "(d" as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TipSpeakerSpokenText,
    ::testing::Values(SpokenCase{"noteAsideAndDoubleBlank",
                                 "Fix the thesis (see paragraph 2) now.\n\n(Mac sound is muted.)",
                                 "Fix the thesis now."},
                      SpokenCase{"unclosedParenthesisStops", "A (b) c (d", "A c (d"},
                      SpokenCase{"fullWidthAsides",
                                 QString::fromUtf8("Use evidence \uff08a source\uff09 here."),
                                 "Use evidence here."},
                      SpokenCase{"onlyAnAside", "(see paragraph 2)", ""},
                      SpokenCase{"whiteRunsCollapse", "  One\t\ttwo \n three  ", "One two three"},
                      SpokenCase{"singleLineBreakKept", "One\ntwo", "One\ntwo"},
                      SpokenCase{"noteWithoutParenthesisKept", "Tip.\n\nMore text.", "Tip. More text."}),
    testsupport::CaseName());

// The expected values fit a division by 400 held between 0.35 and 0.65: 190 / 400 = 0.475 passes
// unchanged, 100 / 400 = 0.25 is raised to 0.35, and 400 / 400 = 1 is lowered to 0.65.
TEST(TipSpeakerRates, SynthesizerRateIsBounded) {
    EXPECT_FLOAT_EQ(TipSpeaker::synthesizerRate(100), 0.35f);
    EXPECT_FLOAT_EQ(TipSpeaker::synthesizerRate(190), 0.475f);
    EXPECT_FLOAT_EQ(TipSpeaker::synthesizerRate(400), 0.65f);
    EXPECT_FLOAT_EQ(TipSpeaker::synthesizerRate(1000), 0.65f);
}

// The voice name ends up as an argument of the command, so a name outside the known ones, even one
// shaped like an option, must turn into "en" and not be passed on as it stands.
TEST(EspeakVoices, KnownNamesMapAndOthersFallBackToEnglish) {
    EXPECT_EQ(platform::espeakVoice("Samantha"), QStringLiteral("en-us+f3"));
    EXPECT_EQ(platform::espeakVoice("Daniel"), QStringLiteral("en-gb"));
    EXPECT_EQ(platform::espeakVoice("Zarvox"), QStringLiteral("en"));
    EXPECT_EQ(platform::espeakVoice("--stdout"), QStringLiteral("en"));
}

// ---- the ordinary build, with real child processes

// A stand-in for espeak-ng that records its arguments, its standard input and its process id
// (files named after the id) and then, when asked to, keeps "speaking" until it is stopped.
QString writeFakeEspeak(const QString& folder) {
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/espeak-ng");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // The arguments go to a .part file that is renamed after the standard input has been copied,
    // so once args.<pid> exists both records are complete. The exec makes sleep take over the
    // shell's process id; without it, ending the recorded id would end the shell and leave the
    // sleep running.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "dir='%1'\n"
                                "printf '%s\\n' \"$@\" > \"$dir/args.$$.part\"\n"
                                "cat > \"$dir/stdin.$$\"\n"
                                "mv \"$dir/args.$$.part\" \"$dir/args.$$\"\n"
                                "if [ -n \"$FAKE_SPEECH_HOLD\" ]; then exec sleep 60; fi\n")
                     .arg(folder)
                     .toUtf8());
    // Closing writes out what is still buffered, which must happen before the script is started.
    script.close();
    // A newly written file has no execute permission, and without it the script could not be
    // started as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A file that cannot be opened reads as empty text, so a missing record shows up as a failed
// comparison in the test that asked for it.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The check for a
// positive id matters because kill takes 0 and negative numbers as process groups. A child that
// has ended but has not been reaped still counts as alive, so waiting for false also waits for the
// reaping.
bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

class TipSpeakerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of its own for each test keeps a reused process id from matching a record left
        // by an earlier one.
        folder =
            testsupport::testHome() + QStringLiteral("/speech-") + QUuid::createUuid().toString(QUuid::Id128);
        program = writeFakeEspeak(folder);
        // A fatal failure in SetUp keeps the test body from running without a script.
        ASSERT_FALSE(program.isEmpty());
        platform::Services::instance().setSpeechCommand(platform::makeEspeakSpeechCommand(program));
    }
    // The speaker is a member and outlives this method, so its speech is stopped and awaited here,
    // before the command is taken out of Services. The variable is cleared because child processes
    // of later tests would inherit it and hold on for 60 seconds.
    void TearDown() override {
        qunsetenv("FAKE_SPEECH_HOLD");
        speaker.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !speaker.sayTask(); }));
        platform::Services::instance().setSpeechCommand(nullptr);
    }

    // Waits until the run with this id has recorded its input.
    [[nodiscard]] bool recorded(qint64 pid) {
        return testsupport::waitUntil(
            [&] { return QFileInfo::exists(folder + QStringLiteral("/args.%1").arg(pid)); });
    }
    QStringList argumentsOf(qint64 pid) {
        // The script prints one argument per line. Skipping empty parts drops the piece after the
        // last line break, but it would also hide an argument that is itself empty.
        return readFile(folder + QStringLiteral("/args.%1").arg(pid))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString inputOf(qint64 pid) { return readFile(folder + QStringLiteral("/stdin.%1").arg(pid)); }

    QString folder;
    QString program;
    // False selects the child process; the sandboxed test passes true to get the synthesizer.
    TipSpeaker speaker{false};
};

TEST_F(TipSpeakerProcess, SpeaksTheSpokenFormOnStandardInputWithTheMappedVoiceAndRate) {
    // Holding the script open keeps the process, and with it sayTask(), in place while the test
    // looks at it.
    qputenv("FAKE_SPEECH_HOLD", "1");
    speaker.speak("Fix the thesis (see paragraph 2) now.\n\n(Mac sound is muted.)", " Daniel \n", 190);
    ASSERT_NE(speaker.sayTask(), nullptr);
    // The id is polled because the child may not have started yet when speak() returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return speaker.sayTask()->processId() > 0; }));
    const qint64 pid = speaker.sayTask()->processId();
    ASSERT_TRUE(recorded(pid));
    // " Daniel \n" is trimmed before it is mapped to en-gb, and 190 is passed on as it is, not
    // scaled as it is for the synthesizer.
    EXPECT_EQ(argumentsOf(pid), (QStringList{"-v", "en-gb", "-s", "190", "--stdin"}));
    EXPECT_EQ(inputOf(pid), QStringLiteral("Fix the thesis now."));
}

TEST_F(TipSpeakerProcess, ModelTextIsNeverReadAsAnOption) {
    // The text is made of options the real command knows. It must arrive whole on standard input
    // while the argument list holds nothing but voice, rate and --stdin. The script is not held
    // here, so it ends by itself.
    speaker.speak("--stdout -w /tmp/evil.wav -v xx", "   ", 190);
    ASSERT_NE(speaker.sayTask(), nullptr);
    // A QPointer turns null when the process object is deleted, so the polling below cannot touch
    // a run that has already gone.
    QPointer<platform::SpeechProcess> run = speaker.sayTask();
    ASSERT_TRUE(testsupport::waitUntil([&] { return run && run->processId() > 0; }));
    const qint64 pid = run->processId();
    ASSERT_TRUE(recorded(pid));
    EXPECT_EQ(argumentsOf(pid),
              (QStringList{"-v", "en-us+f3", "-s", "190", "--stdin"}));  // blank voice: Samantha
    EXPECT_EQ(inputOf(pid), QStringLiteral("--stdout -w /tmp/evil.wav -v xx"));
    // A speech that ends by itself lets go of its process.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !speaker.sayTask(); }));
}

TEST_F(TipSpeakerProcess, ANewTipEndsTheOldSpeechWhoseLateEndKeepsTheNewOne) {
    qputenv("FAKE_SPEECH_HOLD", "1");
    speaker.speak("First tip.", "Samantha", 190);
    QPointer<platform::SpeechProcess> first = speaker.sayTask();
    ASSERT_TRUE(testsupport::waitUntil([&] { return first && first->processId() > 0; }));
    const qint64 firstPid = first->processId();
    ASSERT_TRUE(recorded(firstPid));

    speaker.speak("Second tip.", "Samantha", 190);
    platform::SpeechProcess* second = speaker.sayTask();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first.data());
    // Waits for the process to end and for its object to be deleted. By then the end of the first
    // run has been dealt with, so the next check shows whether it wrongly cleared the second one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !processAlive(firstPid) && !first; }));
    EXPECT_EQ(speaker.sayTask(), second);
    EXPECT_TRUE(second->isRunning());
}

TEST_F(TipSpeakerProcess, StoppingEndsOnlyTheProcessThisAppStarted) {
    qputenv("FAKE_SPEECH_HOLD", "1");
    QProcess stranger;  // another program's speech, with the same name
    // It runs the same script, so stopping speech by program name would end it too. Its standard
    // input stays open, which keeps the script waiting in cat.
    stranger.start(program, {QStringLiteral("stranger")});
    ASSERT_TRUE(stranger.waitForStarted());

    speaker.speak("A tip.", "Samantha", 190);
    QPointer<platform::SpeechProcess> ours = speaker.sayTask();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ours && ours->processId() > 0; }));
    const qint64 ourPid = ours->processId();
    speaker.reset();
    // The speaker lets go at once, while the process itself may take a little longer to end and is
    // awaited below.
    EXPECT_EQ(speaker.sayTask(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !processAlive(ourPid); }));
    EXPECT_EQ(stranger.state(), QProcess::Running);
    stranger.kill();
    stranger.waitForFinished();
}

TEST_F(TipSpeakerProcess, AnEmptySpokenFormLeavesTheCurrentSpeechAlone) {
    qputenv("FAKE_SPEECH_HOLD", "1");
    speaker.speak("A tip.", "Samantha", 190);
    platform::SpeechProcess* current = speaker.sayTask();
    // The second text consists of asides alone, so its spoken form is empty. speak() must then
    // return before it stops the current run or raises the generation.
    const int generation = speaker.speakGeneration();
    speaker.speak("(only an aside)\n\n(and a note)", "Samantha", 190);
    EXPECT_EQ(speaker.sayTask(), current);
    EXPECT_EQ(speaker.speakGeneration(), generation);
}

// A program that cannot be started must still release its run, or sayTask() would go on reporting
// speech that does not exist.
TEST_F(TipSpeakerProcess, AMissingCommandIsSilent) {
    platform::Services::instance().setSpeechCommand(
        platform::makeEspeakSpeechCommand(folder + QStringLiteral("/no-such-program")));
    speaker.speak("A tip.", "Samantha", 190);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !speaker.sayTask(); }));
}

TEST(TipSpeakerEspeak, RealEspeakWritesTheSpeechAsAudio) {
    const QString wav = testsupport::testHome() + QStringLiteral("/tip.wav");
    // The extra -w argument sends the speech into a wave file, so the result can be examined
    // without a sound device.
    platform::Services::instance().setSpeechCommand(
        platform::makeEspeakSpeechCommand(QString(), {QStringLiteral("-w"), wav}));
    TipSpeaker speaker(false);
    speaker.speak("Name the law in your second paragraph.", "Samantha", 190);
    ASSERT_NE(speaker.sayTask(), nullptr);
    // The file is read after the process has ended, as it may be incomplete before that.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !speaker.sayTask(); }, 60000));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray audio = file.readAll();
    EXPECT_TRUE(audio.startsWith("RIFF"));
    // A wave header alone takes a few dozen bytes, so this size shows that samples were written.
    EXPECT_GT(audio.size(), 10000);
    platform::Services::instance().setSpeechCommand(nullptr);
}

// ---- the sandboxed build

struct RecordingSynthesizer final : platform::SpeechSynthesizer {
    struct Said {
        QString text;
        QString voice;
        float rate;
    };
    void speak(const QString& text, const QString& voiceName, float rate) override {
        said.push_back({text, voiceName, rate});
    }
    void stop() override { ++stops; }
    std::vector<Said> said;
    int stops = 0;
};

// Claims to be muted every time, so a speaker that reports sound cannot have taken its answer from
// here.
struct MutedOutput final : platform::AudioOutput {
    QCoro::Task<bool> isMuted() override { co_return true; }
};

TEST(TipSpeakerSandboxed, UsesTheSynthesizerAndNeverReportsMute) {
    // Services takes ownership. The plain pointer is kept to read the records and is valid until
    // the synthesizer is replaced at the end of the test.
    auto* synthesizer = new RecordingSynthesizer;
    platform::Services::instance().setSpeechSynthesizer(
        std::unique_ptr<platform::SpeechSynthesizer>(synthesizer));
    platform::Services::instance().setAudioOutput(std::make_unique<MutedOutput>());
    TipSpeaker speaker(true);
    speaker.speak("Cite (briefly) the source.", " \n", 190);
    ASSERT_EQ(synthesizer->said.size(), 1u);
    EXPECT_EQ(synthesizer->said[0].text, QStringLiteral("Cite the source."));
    EXPECT_EQ(synthesizer->said[0].voice, QStringLiteral("Samantha"));
    EXPECT_FLOAT_EQ(synthesizer->said[0].rate, 0.475f);
    EXPECT_EQ(synthesizer->stops, 1);  // the speech before it stops first
    speaker.reset();
    EXPECT_EQ(synthesizer->stops, 2);
    // Both speakers have the same muted output behind them: the sandboxed one answers false
    // regardless, the other passes the mute on.
    EXPECT_FALSE(testsupport::await(speaker.isSystemAudioSilent()));
    EXPECT_TRUE(testsupport::await(TipSpeaker(false).isSystemAudioSilent()));
    platform::Services::instance().setSpeechSynthesizer(nullptr);
    platform::Services::instance().setAudioOutput(nullptr);
}

// Passes when neither call crashes or throws; what is heard is not checked.
TEST(QtSpeechSynthesizerTest, SpeaksAndStopsWithAnUnknownVoice) {
    auto synthesizer = platform::makeQtSpeechSynthesizer();
    synthesizer->speak(QStringLiteral("Hello."), QStringLiteral("No Such Voice"), 0.475f);
    synthesizer->stop();
    SUCCEED();
}

// ---- the mute test

QString writeFakePactl(const QString& answer) {
    const QString folder =
        testsupport::testHome() + QStringLiteral("/pactl-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/pactl");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return {};
    // Answers only the exact question, and only in the C locale, as the real one's words are translated.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "[ \"$1 $2 $#\" = 'get-sink-mute @DEFAULT_SINK@ 2' ] || exit 1\n"
                                "[ \"$LC_ALL\" = C ] || exit 1\n"
                                "echo '%1'\n")
                     .arg(answer)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct MuteCase {
    const char* name;
    QString answer;  // empty: no program at all
    bool muted;
};

class PactlMute : public ::testing::TestWithParam<MuteCase> {};

// The script exits without a word when the arguments or the locale differ, and that reads as not
// muted. The "muted" case is therefore the one that proves the question was asked correctly.
TEST_P(PactlMute, ReadsTheDefaultSinksMute) {
    // An empty answer stands for a path where no program exists, which tests the failed start.
    const QString program = GetParam().answer.isEmpty()
                                ? testsupport::testHome() + QStringLiteral("/missing/pactl")
                                : writeFakePactl(GetParam().answer);
    auto output = platform::makePactlAudioOutput(program);
    EXPECT_EQ(testsupport::await(output->isMuted()), GetParam().muted);
}

// Only a clear "Mute: yes" counts as muted. An error message or no answer gives false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PactlMute,
    ::testing::Values(MuteCase{"muted", "Mute: yes", true}, MuteCase{"audible", "Mute: no", false},
                      MuteCase{"noAnswer", "", false},
                      MuteCase{"errorText", "Connection failure: Connection refused", false}),
    testsupport::CaseName());

TEST(ShellCommand, OutputWhateverTheExitStatusAndNothingWhenStuckOrMissing) {
    using namespace std::chrono_literals;
    // Exit status 3 does not discard the output, and the line sent to standard error is not mixed
    // in.
    EXPECT_EQ(testsupport::await(
                  platform::Shell::stdoutOf("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, 5s)),
              QByteArray("out\n"));
    // The child runs in the C locale, so programs that translate their messages answer in words
    // that can be compared.
    EXPECT_EQ(testsupport::await(platform::Shell::stdoutOf("/bin/sh", {"-c", "echo $LC_ALL"}, 5s)),
              QByteArray("C\n"));
    // A command past its limit gives nullopt, as a missing program does below, which keeps both
    // apart from a command that ran and printed nothing.
    EXPECT_EQ(testsupport::await(platform::Shell::stdoutOf("/bin/sleep", {"30"}, 200ms)), std::nullopt);
    EXPECT_EQ(
        testsupport::await(platform::Shell::stdoutOf(testsupport::testHome() + "/nothing-here", {}, 5s)),
        std::nullopt);
}

TEST(PactlMuteReal, NoSoundServerMeansNotMuted) {
    // No Pulse server runs for the tests: the real command answers nothing useful.
    auto output = platform::makePactlAudioOutput();
    EXPECT_FALSE(testsupport::await(output->isMuted()));
}

}  // namespace
