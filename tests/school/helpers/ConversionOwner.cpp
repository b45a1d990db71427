// A run of the app converting one draft into a Word document with the office suite given: it
// prints "converted" and the result's path, or "failed", once the conversion ends, and quits.
// Killed before, it leaves the conversion's processes to the system. With "refuse-namespaces"
// the system refuses it, and every process it starts, any namespace of its own first.
#include "appcore/AppIdentity.h"
#include "school/LibreOffice.h"

#include "RefuseNamespaces.h"

#include <QCoreApplication>
#include <QStringList>

#include <qcorotask.h>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<void> convertAndQuit(QString input, QString outDir) {
    int status = 0;
    try {
        const QString output = co_await LibreOffice::convert(input, QStringLiteral("docx:MS Word 2007 XML"), outDir,
                                                             QStringLiteral("HTML (StarWriter)"));
        std::printf("converted %s\n", qPrintable(output));
    } catch (const std::exception& error) {
        std::printf("failed %s\n", error.what());
        status = 1;
    }
    std::fflush(stdout);
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The app's names: its private temporary folder is the app's.
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5 ||
        (arguments[1] != QLatin1String("namespaces") && arguments[1] != QLatin1String("refuse-namespaces"))) {
        std::fputs("usage: conversion_owner namespaces|refuse-namespaces <soffice> <draft.html> <output folder>\n",
                   stderr);
        return 2;
    }
    if (arguments[1] == QLatin1String("refuse-namespaces") && !testsupport::refuseNamespaces()) {
        std::perror("seccomp");
        return 2;
    }
    LibreOffice::Settings settings;
    settings.executables = QStringList{arguments[2]};
    const LibreOffice::ScopedSettings scoped(settings);
    const QCoro::Task<void> converting = convertAndQuit(arguments[3], arguments[4]);
    return QCoreApplication::exec();
}
