// A run of the app that made work entries and is then killed, or still runs: it takes its run
// tag, makes an owned conversion folder for each prefix given and a half-written file in each
// folder given after "--", prints the tag and then the paths, one a line, then "ready", and
// waits to be killed.
#include "appcore/AppIdentity.h"
#include "common/AtomicFile.h"
#include "common/RunOwner.h"
#include "common/TemporaryFolder.h"

#include <QCoreApplication>
#include <QStringList>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The app's names: its private temporary folder is the app's.
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    std::printf("%s\n", qPrintable(common::RunOwner::tag()));
    bool files = false;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument == QLatin1String("--")) {
            files = true;
            continue;
        }
        if (!files) {
            const std::optional<QString> folder = common::TemporaryFolder::createOwnedFolder(argument);
            std::printf("%s\n", folder ? qPrintable(*folder) : "");
            continue;
        }
        // Never committed nor discarded: the process ends before it could be.
        auto* file =
            new common::AtomicFile(argument + QStringLiteral("/draft.docx"), common::AtomicFile::privateFile);
        std::printf("%s\n", file->open() && file->write("half") ? "written" : "");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
