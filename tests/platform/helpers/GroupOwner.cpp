// Starts a child in a process group of its own, as the app starts the office suite, and prints
// the child's id once the child says it is ready. Then, with "quit", once a line comes on standard
// input, it asks the child to stop and quits at once, leaving the child object alive as a
// conversion's suspended task does; with "hold" it waits to be killed (a forced quit).
// With "bound" the child's run is bound to its owner, with a 512 MiB memory limit and a 600 s
// time limit; "bound-refused" does the same where the system refuses every namespace.
#include "platform/ChildProcess.h"

#include "RefuseNamespaces.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool known = argc == 4 && (std::strcmp(argv[1], "quit") == 0 || std::strcmp(argv[1], "hold") == 0) &&
                       (std::strcmp(argv[2], "plain") == 0 || std::strcmp(argv[2], "bound") == 0 ||
                        std::strcmp(argv[2], "bound-refused") == 0);
    if (!known) {
        std::fputs("usage: group_owner quit|hold plain|bound|bound-refused <shell command that prints a line when "
                   "ready>\n",
                   stderr);
        return 2;
    }
    const bool quit = std::strcmp(argv[1], "quit") == 0;
    if (std::strcmp(argv[2], "bound-refused") == 0 && !testsupport::refuseNamespaces()) {
        std::perror("seccomp");
        return 1;
    }
    platform::ChildProcess::Setup setup;
    setup.program = QStringLiteral("/bin/sh");
    setup.arguments = {QStringLiteral("-c"), QString::fromLocal8Bit(argv[3])};
    setup.ownProcessGroup = true;
    setup.output = platform::ChildProcess::Output::capture;
    setup.killGrace = std::chrono::minutes(10);  // the quit must not wait for it
    if (std::strcmp(argv[2], "plain") != 0) {
        setup.boundToOwner = true;
        setup.residentLimit = qint64(512) << 20;
        setup.timeLimit = 600s;
    }
    auto* child = new platform::ChildProcess(setup);  // never deleted, never finished
    if (const std::optional<QString> failure = child->start()) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
    }
    auto* ready = new QTimer(&app);
    ready->setInterval(10);
    QObject::connect(ready, &QTimer::timeout, &app, [&] {
        if (!child->capturedOutput().contains('\n')) return;
        ready->stop();
        std::printf("%lld\n", child->processId());
        std::fflush(stdout);
        if (!quit) return;
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [child] {
            child->terminate();
            QCoreApplication::quit();
        });
    });
    ready->start();
    return QCoreApplication::exec();
}
