#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running app per user: the first start listens on a user-private socket, a later start
// hands its request to it ("show", or a URL to open) and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* showMessage = "show";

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
