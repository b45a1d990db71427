// A run of the app that makes one change to the school documents' store and ends, printing its
// outcome on the last line:
//   save <key> <html>                       a save kept as HTML (as without the office suite);
//                                           prints the reply
//   import <key> <file name> <content>      prints "imported"
//   requests <body>...                      each JSON body through the page's request handler,
//                                           with the office suite, one after another; prints
//                                           each answer, {"result": ...} or {"error": ...}
// A failure prints "failed: <why>" and ends with 1. Tests preload helpers/RenameShim.cpp to hold
// it, or kill it, at a chosen rename.
#include "appcore/AppIdentity.h"
#include "school/SchoolDocHandler.h"
#include "school/SchoolDocStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Sends the body at `index`, and each after it once the one before is answered; then quits.
void answerFrom(const std::shared_ptr<SchoolDocHandler>& handler, const QStringList& bodies, qsizetype index) {
    if (index == bodies.size()) {
        QCoreApplication::exit(0);
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(bodies[index].toUtf8()).object();
    handler->handle(body, [handler, bodies, index](const QJsonValue& result, const QString& error) {
        const QJsonObject answer = error.isEmpty() ? QJsonObject{{QStringLiteral("result"), result}}
                                                   : QJsonObject{{QStringLiteral("error"), error}};
        std::printf("%s\n", QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        answerFrom(handler, bodies, index + 1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The app's names: its private temporary folder is the app's.
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::applicationName));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString action = arguments.value(0);
    if (action == QLatin1String("requests") && arguments.size() >= 2) {
        answerFrom(std::make_shared<SchoolDocHandler>(nullptr), arguments.mid(1), 0);
        return QCoreApplication::exec();
    }
    try {
        if (action == QLatin1String("save") && arguments.size() == 3) {
            const QString key = SchoolDocStore::safeKey(arguments[1]);
            const QJsonObject meta{{QStringLiteral("key"), arguments[1]}};
            const SchoolDocStore::SaveWork work = SchoolDocStore::prepareSave(key, arguments[2], meta);
            const QJsonObject reply = SchoolDocStore::finishSave(key, work, std::nullopt, meta);
            std::printf("%s\n", QJsonDocument(reply).toJson(QJsonDocument::Compact).constData());
        } else if (action == QLatin1String("import") && arguments.size() == 4) {
            SchoolDocStore::writeOriginal(SchoolDocStore::safeKey(arguments[1]),
                                          SchoolDocStore::storedName(arguments[2]), arguments[3].toUtf8());
            std::printf("imported\n");
        } else {
            std::printf("failed: no such change\n");
            return 1;
        }
    } catch (const std::exception& failure) {
        std::printf("failed: %s\n", failure.what());
        return 1;
    } catch (...) {
        std::printf("failed\n");
        return 1;
    }
    return 0;
}
