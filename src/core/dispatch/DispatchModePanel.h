#pragma once

#include <QPointer>
#include <QWidget>

class DispatchModeService;
class QLabel;
class QCheckBox;

// The Dispatch window's content: the pairing code and what the link is doing.
class DispatchModePanel : public QWidget {
    Q_OBJECT
public:
    explicit DispatchModePanel(DispatchModeService& dispatch, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<DispatchModeService> m_dispatch;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_code;
    QLabel* m_phone;
    QLabel* m_connection;
    QLabel* m_scrivane;
    QLabel* m_sleep;
    QLabel* m_lastUpdate;
    QCheckBox* m_alwaysOn;
};
