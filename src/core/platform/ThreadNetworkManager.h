#pragma once

#include <QThreadStorage>

class QNetworkAccessManager;

namespace platform {

// The calling thread's network manager of one kind of request, made on first use. A reply
// belongs to the thread whose manager sent it, so each thread gets its own; redirects stay
// within one origin (a session header never follows a redirect to another host). A manager
// goes when its thread ends, the main thread's with the application.
class ThreadNetworkManager {
public:
    enum class Cookies {
        inMemory,  // Qt's jar, for the length of the process
        none,      // a jar that keeps nothing and offers nothing
    };
    enum class MainThreadEnd {
        withApplicationObject,  // a child of the application object
        beforeApplicationEnds,  // at the application's post routines, before its children go
    };
    struct Settings {
        Cookies cookies = Cookies::inMemory;
        int transferTimeoutMs = 0;  // the manager's idle time-out; 0: each request sets its own
        MainThreadEnd mainThreadEnd = MainThreadEnd::withApplicationObject;
    };

    // Out of line: the storage deletes slots, complete only there.
    explicit ThreadNetworkManager(Settings settings);
    ~ThreadNetworkManager();
    ThreadNetworkManager(const ThreadNetworkManager&) = delete;
    ThreadNetworkManager& operator=(const ThreadNetworkManager&) = delete;

    [[nodiscard]] QNetworkAccessManager& local();
    // A new manager of the same kind, for the calling thread, whose connections serve only what
    // is sent through it; the caller owns it, and deleting it closes them.
    [[nodiscard]] QNetworkAccessManager* unshared() const;

private:
    struct Slot;
    void configure(QNetworkAccessManager& manager) const;

    Settings m_settings;
    QThreadStorage<Slot*> m_slots;
};

}  // namespace platform
