#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Links this computer with the Orvanta phone app over the local network.
class DispatchModeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(bool isPaired READ isPaired NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    Q_PROPERTY(bool scrivaneVisible READ scrivaneVisible NOTIFY stateChanged)
    Q_PROPERTY(QString phoneName READ phoneName NOTIFY stateChanged)
    Q_PROPERTY(QString lastEvent READ lastEvent NOTIFY stateChanged)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY stateChanged)
    Q_PROPERTY(bool alwaysOn READ alwaysOn NOTIFY stateChanged)

public:
    static constexpr const char* pairingCodeKey = "dispatchPairingCode";
    static constexpr const char* alwaysOnKey = "dispatchAlwaysOn";

    static DispatchModeService& shared();

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] bool isPaired() const { return m_isPaired; }
    [[nodiscard]] bool isActive() const { return m_isActive; }
    [[nodiscard]] bool scrivaneVisible() const { return m_scrivaneVisible; }
    [[nodiscard]] QString phoneName() const { return m_phoneName; }
    [[nodiscard]] QString lastEvent() const { return m_lastEvent; }
    [[nodiscard]] QString pairingCode() const { return m_pairingCode; }
    [[nodiscard]] bool alwaysOn() const { return m_alwaysOn; }
    [[nodiscard]] std::optional<QString> advertiserError() const { return m_advertiserError; }
    // This computer's name as phones and status reports see it.
    [[nodiscard]] QString macName() const { return m_macName; }

    void start();
    void stop();
    void setScrivaneVisible(bool visible);
    void sendState();
    void publishEvent(const QString& title, const QString& detail);
    void setAlwaysOn(bool on);
    // Tells the service this computer's Dispatch status ("online", "offline", "paired", …).
    void publishServerStatus(const QString& action, bool allowKeychainRead);

signals:
    void stateChanged();

private:
    DispatchModeService();
    static QString drawPairingCode();

    bool m_isConnected = false;
    bool m_isPaired = false;
    bool m_isActive = false;
    bool m_scrivaneVisible = false;
    QString m_phoneName = QStringLiteral("No phone connected");
    QString m_lastEvent = QStringLiteral("No Scrivane event forwarded");
    QString m_pairingCode;
    bool m_alwaysOn = false;
    std::optional<QString> m_advertiserError;
    QString m_macName;
    std::optional<QString> m_cachedServerToken;
};
