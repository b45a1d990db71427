#pragma once

#include <memory>
#include <mutex>

namespace platform {

class SecretStore;
class GlobalHotkey;
class ScreenGrabber;
class TextRecognizer;
class WindowSystem;

// The one place where subsystems find the platform backends. It starts with the Linux
// backends; tests may install fakes before the code under test runs.
class Services {
public:
    static Services& instance();

    [[nodiscard]] SecretStore& secretStore();
    void setSecretStore(std::unique_ptr<SecretStore> store);

    // Screen reading for the writing-feedback overlay. Create the window system on the main thread.
    [[nodiscard]] WindowSystem& windowSystem();
    void setWindowSystem(std::unique_ptr<WindowSystem> windows);
    [[nodiscard]] ScreenGrabber& screenGrabber();
    void setScreenGrabber(std::unique_ptr<ScreenGrabber> grabber);
    [[nodiscard]] TextRecognizer& textRecognizer();
    void setTextRecognizer(std::unique_ptr<TextRecognizer> recognizer);
    [[nodiscard]] GlobalHotkey& globalHotkey();
    void setGlobalHotkey(std::unique_ptr<GlobalHotkey> hotkey);

private:
    Services();
    ~Services();

    std::mutex m_mutex;
    std::unique_ptr<SecretStore> m_secretStore;

    std::unique_ptr<WindowSystem> m_windowSystem;
    std::unique_ptr<ScreenGrabber> m_screenGrabber;
    std::unique_ptr<TextRecognizer> m_textRecognizer;
    std::unique_ptr<GlobalHotkey> m_globalHotkey;
};

}  // namespace platform
