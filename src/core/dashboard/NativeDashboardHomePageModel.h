#pragma once

#include "dashboard/DashboardLabels.h"
#include "dashboard/DashboardWireModels.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// The Progress home page: one read of the progress bootstrap, turned into the focus subject
// with its next move, the week and target cards and the "why this" line.
class NativeDashboardHomePageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    using OpenWeb = std::function<void(const QString&)>;

    using Tone = DashboardTone;

    struct FocusCard {
        QString title;
        QString sentence;
        QString score;
        QString change;
        Tone changeTone = Tone::muted;
        QString linkLabel;
        NativeWorkspaceTab linkTab = NativeWorkspaceTab::progress;
        QString why;
    };
    struct StatusCard {
        QString label;
        QString value;
        QString note;
        NativeWorkspaceTab tab;
    };

    explicit NativeDashboardHomePageModel(OpenWeb onOpenWeb, NativeWorkspaceNavigation* navigation = nullptr,
                                          QObject* parent = nullptr);

    [[nodiscard]] const std::optional<DashboardProgressBootstrap>& bootstrap() const { return m_bootstrap; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

    // The request; every load writes its own result, the last to finish wins.
    void load();
    void openWeb(const QString& path) const;
    void show(NativeWorkspaceTab tab) const;

    // What the loaded page shows; call only with a bootstrap present.
    [[nodiscard]] bool showsNoBaseline() const;
    // Absent when there is no focus subject.
    [[nodiscard]] std::optional<FocusCard> focusCard() const;
    [[nodiscard]] std::vector<StatusCard> statusCards() const;
    // The error panel offers the phone sign-in when its text speaks of signing in.
    [[nodiscard]] bool offersPhoneSignIn() const;

    [[nodiscard]] static bool hasNoReviewBaseline(const DashboardProgressBootstrap& bootstrap);
    [[nodiscard]] static QString normalizedSubject(const QString& subject);
    [[nodiscard]] static std::optional<DashboardSubjectProgress> focusReview(
        const std::vector<DashboardSubjectProgress>& subjects,
        const std::optional<DashboardStudentOverview::ActivePlan>& plan);
    [[nodiscard]] static QString recommendation(const DashboardSubjectProgress& subject);

signals:
    void changed();

private:
    OpenWeb m_onOpenWeb;
    NativeWorkspaceNavigation* m_navigation;
    std::optional<DashboardProgressBootstrap> m_bootstrap;
    bool m_loading = true;
    std::optional<QString> m_error;
};
