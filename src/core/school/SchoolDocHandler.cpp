#include "school/SchoolDocHandler.h"

#include <QJsonObject>
#include <QStringList>
#include <QTimer>

SchoolDocHandler::SchoolDocHandler(QObject* parent) : QObject(parent) {}

void SchoolDocHandler::handle(const QJsonValue& body, Reply reply) {
    static const QStringList actions{QStringLiteral("import"), QStringLiteral("list"),
                                     QStringLiteral("notify"), QStringLiteral("open"),
                                     QStringLiteral("reveal"), QStringLiteral("save")};
    const QJsonValue action =
        body.isObject() ? body.toObject().value(QStringLiteral("action")) : QJsonValue();
    const QString error = action.isString() && actions.contains(action.toString())
                              ? QStringLiteral("failed")
                              : QStringLiteral("bad_request");
    // Answered from the event loop, as a real request would be.
    QTimer::singleShot(0, this, [reply = std::move(reply), error] { reply(QJsonValue(), error); });
}
