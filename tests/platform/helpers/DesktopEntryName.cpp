// Looks up the names the desktop gives the window classes on its command line, as the app's window
// thread does when an application comes to the front, and prints one line per class:
// "<class>=<name>", with nothing after "=" when the desktop has none. Then it quits as the app does.
#include "platform/DesktopEntries.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const QString& windowClass : QCoreApplication::arguments().mid(1)) {
        const QString line = windowClass + u'=' + platform::desktopEntryName(windowClass).value_or(QString());
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
