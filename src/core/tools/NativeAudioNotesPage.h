#pragma once

#include <QPointer>
#include <QWidget>

class NativeAudioNotesPageModel;
class NativeWorkspaceNavigation;
class QLabel;
class ToolsPage;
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
    void redraw();
    QWidget* recordingPanel();
    QWidget* result(const AudioNotesResult& notes);

    NativeAudioNotesPageModel* m_model;
    ToolsPage* m_page;
    QPointer<QLabel> m_clock;
    QString m_shape;
};
