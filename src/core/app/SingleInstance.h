#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QLocalServer;

// One running app per user: the first start listens on a user-private socket, a later start
// hands its request to it ("show", or a URL to open) and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* showMessage = "show";
    // "open <url>": a link for the running app to open.
    static constexpr const char* openMessagePrefix = "open ";

    // Links travel as the text they were given: the callback compares their scheme and host
    // letter for letter, which a parsed QUrl (lower-cased) can no longer tell.
    [[nodiscard]] static QString openMessage(const QString& link);
    // The link of an "open" message; nothing for any other message.
    [[nodiscard]] static std::optional<QString> urlOfMessage(const QString& message);
    // The links among the command-line arguments (after the program name).
    [[nodiscard]] static QStringList urlArguments(const QStringList& arguments);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder.
    [[nodiscard]] static QString socketPath();

    // Becomes the running instance; false when another one already answers.
    bool listen();
    // From a second start: delivers `message` to the running instance; false when none answers.
    static bool sendToRunning(const QString& message);

signals:
    void messageReceived(const QString& message);

private:
    QLocalServer* m_server = nullptr;
};
