#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class DispatchModeService;
class QLabel;
class QCheckBox;
class QFrame;
class QPushButton;

// The Dispatch window's content: the pairing QR code and code, what the link is doing, the
// always-on switch, and the actions that draw a new code and drop the phone.
class DispatchModePanel : public QWidget {
    Q_OBJECT
public:
    explicit DispatchModePanel(DispatchModeService& dispatch, QWidget* parent = nullptr);

private:
    void refresh();
    // What the panel says while wrong codes hold someone back; empty when nobody waits.
    [[nodiscard]] static QString backoffText(int wrongCodes, const std::optional<QDateTime>& nextAttempt,
                                             const std::optional<QDateTime>& checksResume);

    QPointer<DispatchModeService> m_dispatch;
    QLabel* m_title;
    QLabel* m_subtitle;
    QFrame* m_errorCard;
    QLabel* m_error;
    QLabel* m_qr;
    QString m_qrPayload;
    QLabel* m_code;
    QLabel* m_backoff;
    QLabel* m_neighbourTable;
    QLabel* m_phone;
    QLabel* m_connection;
    QLabel* m_scrivane;
    QLabel* m_sleep;
    QLabel* m_lastUpdate;
    QCheckBox* m_alwaysOn;
    QPushButton* m_generate;
    QPushButton* m_disconnect;
};
