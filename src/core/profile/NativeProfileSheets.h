#pragma once

#include "service/NativeProfileWorkspace.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class NativeWorkspaceNavigation;
class QLabel;
class QVBoxLayout;

// "✓" done, "!" missed, "○" anything else.
[[nodiscard]] QString profilePlanStatusGlyph(const QString& status);
// Items of type "task", and those of them "done".
struct NativeProfilePlanProgress {
    int tasks = 0;
    int done = 0;
    [[nodiscard]] static NativeProfilePlanProgress of(const NativeProfilePlanBody& plan);
};
// "<n> missing criterion item(s)", or nothing for none.
[[nodiscard]] QString profileMissingLine(std::optional<qint64> missingCount);

// The widths the sheets are drawn at when the window has room.
inline constexpr int assessmentHistorySheetWidth = 720;
inline constexpr int studyPlansSheetWidth = 760;

// The reviewed work, newest first as the service lists it; leads on to review progress.
class NativeAssessmentHistorySheet : public QWidget {
    Q_OBJECT
public:
    NativeAssessmentHistorySheet(std::vector<NativeProfileReview> reviews, std::function<void()> onClose,
                                 NativeWorkspaceNavigation& navigation, QWidget* parent);
};

// Each plan's target, deadline and task progress, unfolding into its schedule.
class NativeStudyPlansSheet : public QWidget {
    Q_OBJECT
public:
    NativeStudyPlansSheet(std::vector<NativeProfilePlan> plans, std::function<void()> onClose,
                          QWidget* parent);
    [[nodiscard]] const QSet<QString>& expanded() const { return m_expanded; }
    void toggle(const QString& planId);

private:
    void build();
    void showOpen(const QString& planId);

    std::vector<NativeProfilePlan> m_plans;
    QSet<QString> m_expanded;
    QVBoxLayout* m_cards = nullptr;
    struct PlanParts {
        QLabel* sign;
        QWidget* steps;
    };
    // One per card, with its plan's id: cards that share an id fold and unfold together.
    std::vector<std::pair<QString, PlanParts>> m_parts;
};
