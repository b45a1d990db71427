#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

// Answers the page's "schoolDoc" requests: a result, or an error code such as "bad_request".
class SchoolDocHandler : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonValue& result, const QString& error)>;

    explicit SchoolDocHandler(QObject* parent = nullptr);
    void handle(const QJsonValue& body, Reply reply);
};
