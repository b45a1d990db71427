#pragma once

#include <memory>
#include <mutex>

namespace platform {

class Notifications;
class SecretStore;
class GlobalHotkey;
class ScreenGrabber;
class TextRecognizer;
class WindowSystem;
class SpeechCommand;
class SpeechSynthesizer;
class AudioOutput;
class AudioRecorder;
class DesktopOpener;
class ServiceAdvertiser;
class SleepInhibitor;
class FilePicker;
class NeighbourTable;

// The one place where subsystems find the platform backends. It starts with the Linux
// backends; tests may install fakes before the code under test runs.
class Services {
public:
    static Services& instance();

    // Ends every backend (and the threads and processes it owns); called once before exit.
    void shutdown();

    [[nodiscard]] SecretStore& secretStore();
    void setSecretStore(std::unique_ptr<SecretStore> store);

    // Main thread only.
    [[nodiscard]] Notifications& notifications();
    void setNotifications(std::unique_ptr<Notifications> notifications);

    // Screen reading for the writing-feedback overlay. Create the window system on the main thread.
    [[nodiscard]] WindowSystem& windowSystem();
    void setWindowSystem(std::unique_ptr<WindowSystem> windows);
    [[nodiscard]] ScreenGrabber& screenGrabber();
    void setScreenGrabber(std::unique_ptr<ScreenGrabber> grabber);
    [[nodiscard]] TextRecognizer& textRecognizer();
    void setTextRecognizer(std::unique_ptr<TextRecognizer> recognizer);
    [[nodiscard]] GlobalHotkey& globalHotkey();
    void setGlobalHotkey(std::unique_ptr<GlobalHotkey> hotkey);

    // The speech command (espeak-ng) of the ordinary build.
    [[nodiscard]] SpeechCommand& speechCommand();
    void setSpeechCommand(std::unique_ptr<SpeechCommand> command);
    // The in-process synthesiser of the sandboxed build (main thread only).
    [[nodiscard]] SpeechSynthesizer& speechSynthesizer();
    void setSpeechSynthesizer(std::unique_ptr<SpeechSynthesizer> synthesizer);
    // Whether the sound output is muted.
    [[nodiscard]] AudioOutput& audioOutput();
    void setAudioOutput(std::unique_ptr<AudioOutput> output);
    // The microphone recorder (main thread only).
    [[nodiscard]] AudioRecorder& audioRecorder();
    void setAudioRecorder(std::unique_ptr<AudioRecorder> recorder);

    // Opening files in the desktop's applications (main thread only).
    [[nodiscard]] DesktopOpener& desktopOpener();
    void setDesktopOpener(std::unique_ptr<DesktopOpener> opener);

    // Dispatch Mode: the local-network advertisement and the idle-sleep lock (main thread only).
    [[nodiscard]] ServiceAdvertiser& serviceAdvertiser();
    void setServiceAdvertiser(std::unique_ptr<ServiceAdvertiser> advertiser);
    [[nodiscard]] SleepInhibitor& sleepInhibitor();
    void setSleepInhibitor(std::unique_ptr<SleepInhibitor> inhibitor);
    // Which computer a peer on the local link is (main thread only).
    [[nodiscard]] NeighbourTable& neighbourTable();
    void setNeighbourTable(std::unique_ptr<NeighbourTable> table);
    // The "open a file" dialog (main thread only).
    [[nodiscard]] FilePicker& filePicker();
    void setFilePicker(std::unique_ptr<FilePicker> picker);

private:
    Services();
    ~Services();

    std::mutex m_mutex;
    std::unique_ptr<SecretStore> m_secretStore;
    std::unique_ptr<Notifications> m_notifications;

    std::unique_ptr<WindowSystem> m_windowSystem;
    std::unique_ptr<ScreenGrabber> m_screenGrabber;
    std::unique_ptr<TextRecognizer> m_textRecognizer;
    std::unique_ptr<GlobalHotkey> m_globalHotkey;
    std::unique_ptr<SpeechCommand> m_speechCommand;
    std::unique_ptr<SpeechSynthesizer> m_speechSynthesizer;
    std::unique_ptr<AudioOutput> m_audioOutput;
    std::unique_ptr<AudioRecorder> m_audioRecorder;
    std::unique_ptr<DesktopOpener> m_desktopOpener;
    std::unique_ptr<ServiceAdvertiser> m_serviceAdvertiser;
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
    std::unique_ptr<NeighbourTable> m_neighbourTable;
    std::unique_ptr<FilePicker> m_filePicker;
};

}  // namespace platform
