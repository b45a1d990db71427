#pragma once

#include <QPointer>
#include <QWidget>

class NativeAudioNotesPageModel;
class NativeWorkspaceNavigation;
class QLabel;
class QPushButton;
class ToolsHeading;
class ToolsFailurePanel;
class ToolsPage;
class ToolsPanel;
struct AudioNotesResult;

// Records a class or lecture and turns it into structured notes.
class NativeAudioNotesPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeAudioNotesPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeAudioNotesPageModel& model() { return *m_model; }

    // "%02d:%02d" of whole minutes and seconds; a negative duration shows as 0.
    [[nodiscard]] static QString clockText(qint64 seconds);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showState();
    void showRecording();
    QWidget* result(const AudioNotesResult& notes);

    NativeAudioNotesPageModel* m_model;
    ToolsPage* m_page;
    ToolsHeading* m_heading = nullptr;
    ToolsFailurePanel* m_errorPanel = nullptr;
    ToolsPanel* m_recordingPanel = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_status = nullptr;
    // Start and stop are one button: the focus stays on it from one to the other.
    QPushButton* m_recordButton = nullptr;
    QWidget* m_keptControls = nullptr;
    QPushButton* m_discardButton = nullptr;
    QPushButton* m_makeNotesButton = nullptr;
    QWidget* m_notesColumn = nullptr;
    QPointer<QWidget> m_notes;  // the notes shown, drawn once when they arrive
    QPushButton* m_newRecordingButton = nullptr;
};
