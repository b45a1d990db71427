/*
 * Builds a fixed-width column from one finished ceremony: the optional state change, the optional
 * secured badge, the streak, the sprint, tomorrow's mission and the closing button. The ceremony
 * is read while the constructor runs and no copy is kept, so a different one needs a new view.
 * streakText() and tomorrowText() work out the two lines that depend on the data's shape. A click
 * on the button runs the callback and leaves the widget itself as it is.
 */
#include "workspace/NativeCompletionCeremonyView.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString arrow = QStringLiteral(" \u2192 ");

// Answers the label it was given, so that a label can be made, centred and added in one
// expression.
QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

NativeCompletionCeremonyView::NativeCompletionCeremonyView(const NativeCompletionCeremony& ceremony,
                                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("completionCeremonyView"));
    setFixedWidth(520);
    setMinimumHeight(430);
    Brand::fillBackground(this, Brand::ground);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(18);
    // This stretch and the one before the button have the same factor, so they share the spare
    // height equally. The content stays centred between them and the button stays at the bottom;
    // the fixed spacings keep a gap when no height is spare.
    stack->addStretch(1);
    stack->addSpacing(16);

    if (ceremony.stateChange) {
        auto* change = new QVBoxLayout;
        change->setSpacing(5);
        change->addWidget(centred(Kit::label(ceremony.stateChange->headline.toUpper(),
                                             Brand::monospacedFont(9, QFont::DemiBold, 0.8), Brand::muted,
                                             this, QStringLiteral("stateChangeHeadlineLabel"))));
        change->addWidget(centred(Kit::label(
            ceremony.stateChange->before + arrow + ceremony.stateChange->after,
            Brand::font(28, QFont::DemiBold), Brand::bright, this, QStringLiteral("stateChangeLabel"))));
        stack->addLayout(change);
    }
    if (ceremony.dayState.after.secured) {
        stack->addWidget(
            centred(Kit::label(QStringLiteral("DAY SECURED"), Brand::monospacedFont(10, QFont::DemiBold),
                               Brand::success, this, QStringLiteral("daySecuredLabel"))));
    }
    stack->addWidget(centred(Kit::label(streakText(ceremony), Brand::font(42, QFont::DemiBold), Brand::bright,
                                        this, QStringLiteral("streakLabel"))));
    stack->addWidget(
        centred(Kit::label(QStringLiteral("DAY STREAK"), Brand::monospacedFont(10, QFont::DemiBold, 0.8),
                           Brand::muted, this, QStringLiteral("streakCaptionLabel"))));
    // Sprint figures come from the state after the mission, so the mission just finished is
    // reflected in them. Both values are numbers, which makes the chained arg() calls harmless: 3
    // and 5 give "SPRINT 3/5".
    const auto& sprint = ceremony.dayState.after.weeklySprint;
    stack->addWidget(centred(Kit::label(
        QStringLiteral("SPRINT %1/%2").arg(sprint.completed).arg(sprint.target),
        Brand::monospacedFont(10, QFont::DemiBold), Brand::secondary, this, QStringLiteral("sprintLabel"))));
    stack->addWidget(centred(Kit::label(tomorrowText(ceremony), Brand::font(13), Brand::secondary, this,
                                        QStringLiteral("tomorrowLabel"))));

    stack->addStretch(1);
    stack->addSpacing(16);
    auto* done = new QPushButton(QStringLiteral("DONE"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    BrandLargePrimaryButtonStyle::shared().apply(done);
    connect(done, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    stack->addWidget(done);
}

QString NativeCompletionCeremonyView::streakText(const NativeCompletionCeremony& ceremony) {
    const qint64 before = ceremony.dayState.before.streak;
    const qint64 after = ceremony.dayState.after.streak;
    // Equality alone selects the short form, so a falling streak is shown as a change too: 5 and 0
    // give both numbers with the arrow between them.
    if (before == after) return QString::number(after);
    return QString::number(before) + arrow + QString::number(after);
}

QString NativeCompletionCeremonyView::tomorrowText(const NativeCompletionCeremony& ceremony) {
    if (!ceremony.tomorrowPreview) return QStringLiteral("Tomorrow currently looks clear.");
    // One multi-argument arg(): a "%2" inside the label stays text.
    return QStringLiteral("Tomorrow \u00B7 %1 \u00B7 ~%2 min")
        .arg(ceremony.tomorrowPreview->subjectLabel, QString::number(ceremony.tomorrowPreview->estMinutes));
}
