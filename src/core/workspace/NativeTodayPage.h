/*
 * Declares the view side of the today tab, where widgets are rebuilt from the model and the class
 * itself keeps little more than flags and sheet pointers. Clicks go to the model, whose signals
 * come back as scheduled renders.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class NativePageColumn;
class NativeSheet;
class NativeTodayPageModel;
class NativeWorkspaceNavigation;
class QLabel;
class QPlainTextEdit;
class QPushButton;
struct NativeMission;
struct NativeMissionQueueItem;
struct NativeDayState;
struct NativeQuickWin;

// The "today" tab: the day's recommended mission as a card deck with its queue, the day
// state above it, and the sheets for correcting a mission and celebrating a finished one.
class NativeTodayPage : public QWidget {
    Q_OBJECT
public:
    NativeTodayPage(NativeWorkspaceNavigation& navigation, std::function<void(const QString&)> onOpenWeb,
                    QWidget* parent = nullptr);

    // The page keeps ownership: the model is its QObject child, so the pointer is valid as long as
    // the page lives.
    [[nodiscard]] NativeTodayPageModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRender();
    void render();
    QWidget* headingRow();
    QWidget* daySummary(const NativeDayState& day);
    QWidget* quickWinCard(const NativeQuickWin& quickWin);
    QWidget* stateContent();
    QWidget* loadingPanel();
    QWidget* signedOutPanel();
    QWidget* noDataCard();
    QWidget* clearDayCard();
    QWidget* fallbackState();
    QWidget* missionCard(const NativeMission& mission);
    QWidget* frontFace(const NativeMission& mission, const NativeMissionQueueItem& browsed, bool started,
                       QWidget* parent);
    QWidget* instructionFace(const NativeMission& mission, const NativeMissionQueueItem& browsed,
                             QWidget* parent);
    void syncCorrectionSheet();
    QWidget* correctionContent();
    void syncCeremonySheet();
    QCoro::Task<void> presentImporter();

    NativeTodayPageModel* m_model;
    NativePageColumn* m_column;
    // A render is already queued; further changes join it.
    bool m_renderPending = false;
    bool m_appeared = false;
    bool m_importerOpen = false;

    // These widgets can be destroyed apart from the page. QPointer then reads as null, so each has
    // to be tested before use.
    QPointer<NativeSheet> m_correctionSheet;
    QPointer<QPlainTextEdit> m_correctionEditor;
    QPointer<QLabel> m_correctionError;
    QPointer<QPushButton> m_sendButton;
    // Guarded one by one, since the list keeps its entries after their buttons are gone.
    QList<QPointer<QPushButton>> m_reasonButtons;

    QPointer<NativeSheet> m_ceremonySheet;
    QString m_ceremonyIdentity;
};
