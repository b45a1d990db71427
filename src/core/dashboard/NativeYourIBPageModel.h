/*
 * Keeps the latest student overview and the latest failure, and turns an overview into the texts
 * of the page. A caller starts load(), checks that overview() holds a value, then passes that
 * value to the static functions, which return finished strings by value.
 */
#pragma once

#include "dashboard/DashboardWireModels.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// The "Your IB" page: the student overview as a reviews card, the active plan and a ledger.
class NativeYourIBPageModel : public QObject {
    Q_OBJECT

public:
    struct ReviewsCard {
        QString countLine;
        QString average;
        QList<qint64> sparkline;  // empty: no sparkline
        QString reviewsFact;
        QString subjectsFact;
    };
    struct PlanCard {
        QString title;
        QString due;
        // Stays optional up to the view, which has to handle a plan without a percentage.
        std::optional<qint64> percent;
        QString tasks;
        QString points;
    };
    struct LedgerRow {
        QString title;
        QString value;
        // The tab this row belongs to, in the form show() takes.
        NativeWorkspaceTab tab;
    };

    explicit NativeYourIBPageModel(NativeWorkspaceNavigation* navigation = nullptr,
                                   QObject* parent = nullptr);

    // Empty until a first load succeeds; a later failure does not clear it.
    [[nodiscard]] const std::optional<DashboardStudentOverview>& overview() const { return m_overview; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

    void load();
    void show(NativeWorkspaceTab tab) const;

    [[nodiscard]] static bool isEmpty(const DashboardStudentOverview& overview);
    [[nodiscard]] static ReviewsCard reviewsCard(const DashboardStudentOverview& overview);
    // Absent without an active plan.
    [[nodiscard]] static std::optional<PlanCard> planCard(const DashboardStudentOverview& overview);
    [[nodiscard]] static std::vector<LedgerRow> ledger(const DashboardStudentOverview& overview);

signals:
    void changed();

private:
    // Not null after construction, and not deleted here.
    NativeWorkspaceNavigation* m_navigation;
    std::optional<DashboardStudentOverview> m_overview;
    std::optional<QString> m_error;
};
