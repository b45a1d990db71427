#pragma once

#include <functional>
#include <memory>

namespace platform {

// Super+Return for the whole desktop, whichever application is in front.
class GlobalHotkey {
public:
    virtual ~GlobalHotkey() = default;
    // Grabs the key; `pressed` runs on the main thread, queued after the key event was handled.
    // False (and nothing grabbed) when another client holds the key or there is no X11.
    [[nodiscard]] virtual bool registerSuperReturn(std::function<void()> pressed) = 0;
    virtual void unregister() = 0;
};

[[nodiscard]] std::unique_ptr<GlobalHotkey> makeGlobalHotkey();

}  // namespace platform
