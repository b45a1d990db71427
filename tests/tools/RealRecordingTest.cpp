// The real recorder (Qt Multimedia over GStreamer, AAC in .m4a) against a private PulseAudio
// daemon whose default source carries the monitor of a null sink playing a tone. Runs in a
// process of its own: the multimedia device list is read once per process.
#include "platform/AudioRecorder.h"

#include "Wait.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using testsupport::await;
using testsupport::waitUntil;

// A PulseAudio daemon of the test's own: its own runtime folder and socket, no default
// configuration, a null sink with a 440 Hz tone, and its monitor remapped as the default
// source (Qt lists no monitor sources as inputs). Stopped by its own process id.
class PrivatePulseAudio {
public:
    ~PrivatePulseAudio() { stop(); }

    // Empty when the daemon runs and takes clients; otherwise why it does not.
    QString start(const QString& folder) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) return QStringLiteral("pulseaudio is not installed");
        const QString runtime = folder + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = runtime + QStringLiteral("/native");
        const QString script = folder + QStringLiteral("/default.pa");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the daemon's script");
        file.write(QStringLiteral("load-module module-null-sink sink_name=orvanta_test_sink\n"
                                  "load-module module-sine sink=orvanta_test_sink frequency=440\n"
                                  "load-module module-remap-source master=orvanta_test_sink.monitor "
                                  "source_name=orvanta_test_microphone\n"
                                  "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                  "set-default-sink orvanta_test_sink\n"
                                  "set-default-source orvanta_test_microphone\n")
                       .arg(m_socket)
                       .toUtf8());
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder + QStringLiteral("/state"));
        m_process.setProcessEnvironment(environment);
        // Its log goes to a file: a pipe nobody reads would fill up and stall the daemon.
        m_log = folder + QStringLiteral("/pulseaudio.log");
        m_process.setStandardOutputFile(m_log);
        m_process.setStandardErrorFile(m_log, QIODevice::Append);
        m_process.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                                  QStringLiteral("-F"), script});
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
        // The socket appears once the script has loaded the protocol module.
        const bool ready = waitUntil(
            [&] { return QFileInfo::exists(m_socket) || m_process.state() == QProcess::NotRunning; }, 20000);
        if (!ready || !QFileInfo::exists(m_socket)) {
            QFile log(m_log);
            const QString output =
                log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString();
            stop();
            return QStringLiteral("pulseaudio did not come up: ") + output.right(600);
        }
        return {};
    }

    [[nodiscard]] QString serverAddress() const { return QStringLiteral("unix:") + m_socket; }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QString m_socket;
    QString m_log;
};

// The movie's duration in milliseconds from its header, or -1.
qint64 movieDurationMs(const QByteArray& mp4) {
    const qsizetype mvhd = mp4.indexOf("mvhd");
    if (mvhd < 0 || mvhd + 24 > mp4.size() || mp4[mvhd + 4] != 0) return -1;  // version 0 only
    const auto word = [&](qsizetype at) {
        return (quint32(quint8(mp4[at])) << 24) | (quint32(quint8(mp4[at + 1])) << 16) |
               (quint32(quint8(mp4[at + 2])) << 8) | quint32(quint8(mp4[at + 3]));
    };
    const quint32 timescale = word(mvhd + 16);
    return timescale ? qint64(word(mvhd + 20)) * 1000 / timescale : -1;
}

// The object type of the first audio track's decoder configuration in an MPEG-4 file (0x40:
// AAC, 0x6B: MP3), or -1 when there is none.
int audioObjectType(const QByteArray& mp4) {
    const qsizetype esds = mp4.indexOf("esds");
    if (esds < 0) return -1;
    qsizetype at = esds + 8;  // after the type, version and flags
    const auto byte = [&]() -> int { return at < mp4.size() ? quint8(mp4[at++]) : -1; };
    const auto skipLength = [&] {
        for (int i = 0, b = 0x80; i < 4 && (b & 0x80); ++i) b = byte();
    };
    if (byte() != 0x03) return -1;  // ES descriptor
    skipLength();
    at += 3;                        // ES id and flags
    if (byte() != 0x04) return -1;  // decoder configuration
    skipLength();
    return byte();
}

TEST(RealRecording, RecordsAboutASecondOfAacIntoAPlayableM4aFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PrivatePulseAudio pulse;
    const QString why = pulse.start(folder.path());
    if (!why.isEmpty()) GTEST_SKIP() << "No sound server for the real recording test: " << why.toStdString();
    // Before anything asks for the audio devices, so GStreamer's PulseAudio plugins find this daemon.
    qputenv("PULSE_SERVER", pulse.serverAddress().toUtf8());
    // A null sink renders in blocks of two seconds unless a client asks for less; a microphone's
    // source has no such delay.
    qputenv("PULSE_LATENCY_MSEC", "20");

    ASSERT_TRUE(waitUntil([] { return !QMediaDevices::audioInputs().isEmpty(); }, 15000))
        << "GStreamer sees no input of the running daemon";
    // Qt 6.4's GStreamer capture now and then stops the source while it links the encoder; the
    // recorder notices and starts over on its own ("orvanta.recorder" logs each restart), so one
    // request must come out with sound.
    auto recorder = platform::makeQtAudioRecorder();
    const QString path = folder.filePath(QStringLiteral("orvanta-recording.m4a"));
    // From before the start to after the end: the file cannot hold more sound than this.
    QElapsedTimer wholeTime;
    wholeTime.start();
    std::unique_ptr<platform::AudioRecording> recording = await(recorder->start(path), 60000);
    ASSERT_TRUE(recording) << "the recorder did not start on "
                           << QMediaDevices::defaultAudioInput().description().toStdString();
    QSignalSpy failures(recording.get(), &platform::AudioRecording::failed);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return clock.hasExpired(2000) || recording->isFinished(); }, 20000));
    EXPECT_FALSE(recording->isFinished()) << "the recording ended by itself";
    recording->stop();
    ASSERT_TRUE(waitUntil([&] { return recording->isFinished(); }, 20000));
    const qint64 recordedWithin = wholeTime.elapsed();
    EXPECT_TRUE(failures.isEmpty()) << failures.value(0).value(0).toString().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.mid(4, 4), "ftyp") << "an MPEG-4 container";
    EXPECT_EQ(audioObjectType(bytes), 0x40) << "AAC, not another codec in the .m4a";
    EXPECT_GT(bytes.size(), 1500) << "sound, not only headers";
    // The pipeline links the encoder a moment after it reports recording, so a little less than
    // the two seconds; never more than the time the whole recording took (AAC's priming frame
    // aside), however late a loaded machine stopped it.
    const qint64 duration = movieDurationMs(bytes);
    EXPECT_GE(duration, 250);
    EXPECT_LE(duration, recordedWithin + 50);

    // Playable: the multimedia stack opens it and finds its sound.
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil(
        [&] {
            return player.mediaStatus() == QMediaPlayer::LoadedMedia ||
                   player.mediaStatus() == QMediaPlayer::InvalidMedia ||
                   player.error() != QMediaPlayer::NoError;
        },
        20000));
    EXPECT_EQ(player.mediaStatus(), QMediaPlayer::LoadedMedia) << player.errorString().toStdString();
    EXPECT_TRUE(player.hasAudio());
}

}  // namespace
