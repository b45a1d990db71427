#pragma once

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>

class QWebEnginePage;
class ShellController;

// The page's side of the bridge: `window.webkit.messageHandlers.<name>.postMessage(body)`,
// defined by a document-start script in the main frame over Qt WebChannel. One-way messages
// go to `post`; reply handlers go to `request` and answer through `replied`, which resolves
// or rejects the page's promise.
//
// Every message acts only while the page's main frame is on an internal host: otherwise
// one-way messages are dropped and reply handlers answer "bad_request".
class ShellBridge : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonValue& result, const QString& error)>;
    using ReplyHandler = std::function<void(const QJsonValue& body, Reply reply)>;
    using MessageHandler = std::function<void(const QString& name, const QJsonValue& body)>;

    // The name the bridge object has on the page's web channel.
    static constexpr const char* channelName = "orvantaShell";

    // `mainFrameUrl` answers the URL of the main frame at the moment a message arrives.
    explicit ShellBridge(std::function<QUrl()> mainFrameUrl, QObject* parent = nullptr);

    void addReplyHandler(const QString& name, ReplyHandler handler);
    void setMessageHandler(const QStringList& names, MessageHandler handler);

    [[nodiscard]] QStringList replyHandlerNames() const;
    [[nodiscard]] const QStringList& messageHandlerNames() const { return m_messageNames; }

    // The document-start script: Qt's qwebchannel.js and the shim for the names registered.
    [[nodiscard]] QString bridgeScriptSource() const;
    // The click-interception script that sends links to native pages to the app.
    [[nodiscard]] static QString routeInterceptionScriptSource();

    // Called by the page.
    Q_INVOKABLE void post(const QString& name, const QJsonValue& body);
    Q_INVOKABLE void request(const QString& id, const QString& name, const QJsonValue& body);

signals:
    // The result travels as a variant: the channel writes it as the JSON it stands for.
    void replied(const QString& id, const QVariant& result, const QString& error);

private:
    [[nodiscard]] bool mainFrameIsInternal() const;

    std::function<QUrl()> m_mainFrameUrl;
    std::map<QString, ReplyHandler> m_replyHandlers;
    QStringList m_messageNames;
    MessageHandler m_messageHandler;
};

// The nine one-way messages of the page. Each accepted message runs its effect on the event
// loop, after the page's call has returned, on the shell it was made for; what only the app
// does (the overlay, Dispatch) it asks for by a signal.
class ShellMessageHandler : public QObject {
    Q_OBJECT
public:
    explicit ShellMessageHandler(ShellController& shell, QObject* parent = nullptr);
    [[nodiscard]] static const QStringList& names();

    void receive(const QString& name, const QJsonValue& body);

    // A path the page may hand to the shell: no scheme and not "//…", which would leave the
    // service's site.
    [[nodiscard]] static bool isAcceptablePath(const QString& path);

signals:
    void overlayRequested();
    void dispatchRequested();

private:
    void openSchoolPlatform(const QJsonObject& body);

    QPointer<ShellController> m_shell;
};

// "recognizeImageText": the text in an image the page hands over as a data URL. A page could
// hand over any number of small files that decode into huge pictures, so one image may hold
// at most `maximumPixels` and at most `maximumInFlight` may be decoded or recognised at once;
// past either the page gets "unreadable_image".
class ImageTextHandler : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumPixels = 24'000'000;  // 6000 × 4000; a 5K screenshot is 14.7 M
    static constexpr int maximumInFlight = 3;

    using QObject::QObject;
    void handle(const QJsonValue& body, ShellBridge::Reply reply);
    [[nodiscard]] int inFlight() const { return m_inFlight; }
    // The picture of a data URL ("data:…;base64,<standard Base64>"); null when it is not one,
    // cannot be read or holds more than `maximumPixels`.
    [[nodiscard]] static QImage decodeImage(const QString& dataUrl);

private:
    int m_inFlight = 0;
};

// "setSchoolNotifications": switches the school-update notifications of this computer.
class SchoolNotificationsHandler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void handle(const QJsonValue& body, ShellBridge::Reply reply);
};
