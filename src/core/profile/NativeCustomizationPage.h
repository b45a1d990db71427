#pragma once

#include "profile/NativeCustomizationPageModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Kit {
class KeptRows;
}

class NativePageColumn;
class NativePreferenceSelector;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The customization page: subjects, Today recommendations and work setup.
class NativeCustomizationPage : public QWidget {
    Q_OBJECT
public:
    NativeCustomizationPage(std::function<void(const QString&)> onOpenWeb,
                            NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeCustomizationPageModel& model() { return *m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SubjectChip;
    // The widgets that follow the state once a panel is built.
    struct Parts {
        std::vector<SubjectChip*> chips;
        QPointer<QPushButton> retry;  // the failure panel's "Try again"
        QPointer<QPushButton> saveSubjects;
        QPointer<QLabel> status;
        QPointer<QLabel> subjectsError;
        QPointer<QLabel> limit;
        struct Selector {
            QPointer<NativePreferenceSelector> widget;
            std::function<QString()> value;
            QString source;  // the model's name for the control, for its failure
        };
        std::vector<Selector> selectors;
        QPointer<QLabel> styleExplanation;
        QPointer<QPushButton> resetMission;
        QPointer<QPushButton> resetWork;
        QPointer<QLabel> resetMissionFailure;
        QPointer<QLabel> resetWorkFailure;
        std::vector<QPointer<QLabel>> savingIndicators;
        QPointer<QWidget> style;       // the recommendation style's options, before the confidence rows
        QPointer<QWidget> confidence;  // the subject confidence block
        std::shared_ptr<Kit::KeptRows> confidenceRows;
        QPointer<QWidget> failure;  // a failed reload's panel above the others
    };

    void redraw();
    void rebuild();
    // Sets the built widgets from the state.
    void updateParts();
    void updateFailure();
    // A failed save's text beside the control that sent it, brought into view when it comes.
    void updateWriteFailure();
    QWidget* failurePanel(const QString& error, QWidget* host);
    [[nodiscard]] QString structureKey() const;
    [[nodiscard]] int chipColumns() const;
    QWidget* subjectPanel();
    QWidget* missionPanel();
    QWidget* workPanel();

    NativeCustomizationPageModel* m_model;
    NativePageColumn* m_column = nullptr;
    QVBoxLayout* m_content = nullptr;
    int m_chipColumns = 0;
    QString m_builtKey;
    Parts m_parts;
    // "Save subjects" acted from the keyboard; saved, it stays disabled, so the focus goes back
    // to the subject the student changed last.
    bool m_subjectsSaveHadFocus = false;
    QString m_lastToggledSubject;
    std::optional<QString> m_shownError;
    std::optional<NativeCustomizationPageModel::WriteFailure> m_shownWriteFailure;
    int m_loadTries = 0;  // loads the student asked for since the last that came in
};
