/*
 * Declares the widget that presents a NativeDeviceSyncPageModel and hands that model out through
 * model(); the pairing state lives in the model, while the page keeps only widgets and what it has
 * built from that state.
 */
#pragma once

#include "profile/NativeDeviceSyncPageModel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class NativePageHeading;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "Sync phone": the code as QR and text, its countdown, and the states after a phone scans it.
class NativeDeviceSyncPage : public QWidget {
    Q_OBJECT
public:
    NativeDeviceSyncPage(NativeDeviceSyncPageModel::Callbacks callbacks,
                         NativeDeviceSyncPageModel::Timings timings = {}, QWidget* parent = nullptr);

    [[nodiscard]] NativeDeviceSyncPageModel& model() { return *m_model; }

private:
    void redraw();
    void rebuild();
    [[nodiscard]] QString structureKey() const;
    QWidget* pairingCard();

    NativeDeviceSyncPageModel* m_model;
    QWidget* m_headingHost = nullptr;
    QVBoxLayout* m_heading = nullptr;
    QVBoxLayout* m_content = nullptr;
    QString m_qrText;
    QImage m_qr;
    QString m_builtKey;
    // QPointer turns null once its widget is destroyed, so these four have to be tested before
    // use.
    QPointer<QLabel> m_countdown;
    QPointer<QPushButton> m_allow;
    QPointer<QPushButton> m_deny;
    QPointer<QPushButton> m_newCode;
};
