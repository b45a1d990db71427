// The app's user defaults in a process of its own, driven line by line on standard input:
// "set KEY VALUE" answers "set", "get KEY" answers the stored text or "(none)". A test can so
// see a call that never returns without waiting on it itself.
#include "common/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line);
        const QString verb = command.section(u' ', 0, 0);
        const QString key = command.section(u' ', 1, 1);
        if (verb == QLatin1String("set")) {
            common::UserDefaults::set(key, command.section(u' ', 2));
            std::puts("set");
        } else if (verb == QLatin1String("get")) {
            std::puts(common::UserDefaults::string(key).value_or(QStringLiteral("(none)")).toStdString().c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
