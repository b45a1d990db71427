#pragma once

#include "dashboard/DashboardLabels.h"
#include "dashboard/DashboardWireModels.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// The Draft progress page: review progress per subject, a summary of how the compared
// drafts moved, and one subject card open at a time.
class NativeReviewProgressPageModel : public QObject {
    Q_OBJECT

public:
    using Tone = DashboardTone;

    struct Summary {
        QString sentence;
        QString improved;
        QString movedDown;
        QString unchanged;
    };
    struct Headline {
        QString label;
        QString title;
        QString value;
    };
    struct Badge {
        QString symbol;
        QString text;
        Tone tone = Tone::secondary;
    };

    explicit NativeReviewProgressPageModel(NativeWorkspaceNavigation* navigation = nullptr,
                                           QObject* parent = nullptr);

    [[nodiscard]] const std::optional<std::vector<DashboardSubjectProgress>>& subjects() const {
        return m_subjects;
    }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<QString>& expanded() const { return m_expanded; }

    void load();
    // Opens the subject's card (closing any other) or closes it when it is the open one.
    void toggle(const QString& key);
    void show(NativeWorkspaceTab tab) const;

    [[nodiscard]] static Summary summary(const std::vector<DashboardSubjectProgress>& subjects);
    // Oldest first by the date text; equal dates keep the service's order.
    [[nodiscard]] static std::vector<DashboardReviewPoint> chronological(
        const std::vector<DashboardReviewPoint>& history);
    [[nodiscard]] static Headline headline(const DashboardSubjectProgress& subject);
    [[nodiscard]] static Badge badge(const DashboardSubjectProgress& subject);
    // "MAR 1 · 3 REVIEWS"
    [[nodiscard]] static QString reviewLine(const DashboardSubjectProgress& subject);
    // "+n" for a gain, "−n" otherwise.
    [[nodiscard]] static QString deltaChange(const DashboardCriterionDelta& delta);

signals:
    void changed();

private:
    NativeWorkspaceNavigation* m_navigation;
    std::optional<std::vector<DashboardSubjectProgress>> m_subjects;
    std::optional<QString> m_error;
    std::optional<QString> m_expanded;
};
