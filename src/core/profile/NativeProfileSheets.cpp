/*
 * Builds the two detail sheets of the profile, assessment history and study plans, from lists
 * given at construction. Both begin with sheetColumn(), which sets up the background, the column
 * and the "Done" button, and then add one card per entry. The history sheet is complete once
 * constructed. The plans sheet also records the sign and steps of each card in m_parts, so that a
 * click can go through toggle() to showOpen() and change one card without building it again. Small
 * helpers turn statuses and counts into the text and fractions on the cards.
 */
#include "profile/NativeProfileSheets.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativeProfileSettingsHeading.h"
#include "brand/NativeProfileSettingsPanel.h"
#include "brand/Symbols.h"
#include "profile/NativeProfileWidgets.h"
#include "profile/ProfilePageFrame.h"
#include "profile/ProfileText.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// A status other than "done" or "missed", including an unknown one, gets the open circle.
QString profilePlanStatusGlyph(const QString& status) {
    if (status == QLatin1String("done")) return QStringLiteral("✓");
    if (status == QLatin1String("missed")) return QStringLiteral("!");
    return QStringLiteral("○");
}

// Counts only schedule items of type "task", so done cannot exceed tasks. A schedule of five items
// with three tasks, two of them done, gives 2 of 3.
NativeProfilePlanProgress NativeProfilePlanProgress::of(const NativeProfilePlanBody& plan) {
    NativeProfilePlanProgress progress;
    for (const auto& item : plan.schedule) {
        if (item.type != QLatin1String("task")) continue;
        ++progress.tasks;
        if (item.status == QLatin1String("done")) ++progress.done;
    }
    return progress;
}

// Returns an empty string for an absent, zero or negative count, which the caller takes as the
// sign to add no label. A count of 1 gives "1 missing criterion item", 3 gives "3 missing
// criterion items".
QString profileMissingLine(std::optional<qint64> missingCount) {
    if (!missingCount || *missingCount < 1) return {};
    return QStringLiteral("%1 missing criterion item%2")
        .arg(*missingCount)
        .arg(*missingCount == 1 ? QString() : QStringLiteral("s"));
}

namespace {

// The frame of both sheets: the ground, a column and the header with "Done". The sheet
// that shows them in the window scrolls the column when it is taller than the window.
QVBoxLayout* sheetColumn(QWidget* sheet, const QString& title, const QString& subtitle,
                         const std::function<void()>& onClose) {
    Brand::fillBackground(sheet, Brand::ground);
    // Passing the sheet installs the column as its layout, so callers add their cards to the
    // returned column and must not set another layout on the sheet.
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // Keeps the cards together at the top when the sheet is taller than its content, instead of
    // spreading them out.
    column->setAlignment(Qt::AlignTop);
    auto* header = new QHBoxLayout;
    auto* heading = new NativeProfileSettingsHeading(title, subtitle, sheet);
    // The stretch gives the heading the spare width and so pushes "Done" to the right edge.
    header->addWidget(heading, 1);
    auto* done = new QPushButton(QStringLiteral("Done"), sheet);
    done->setObjectName(QStringLiteral("doneButton"));
    BrandGhostButtonStyle::shared().apply(done);
    // The lambda copies onClose, because the reference parameter ends with this call while the
    // connection lasts. With the sheet as context, the connection ends when the sheet is
    // destroyed.
    QObject::connect(done, &QPushButton::clicked, sheet, [onClose] {
        if (onClose) onClose();
    });
    header->addWidget(done, 0, Qt::AlignVCenter);
    column->addLayout(header);
    return column;
}

}  // namespace

// The reviews are read only during construction; the cards hold finished labels, so later changes
// to the data need a new sheet. Nothing here sorts, so the caller must pass the list newest first
// for the subtitle to hold. The navigation object is kept by reference for the button and must
// outlive the sheet.
NativeAssessmentHistorySheet::NativeAssessmentHistorySheet(std::vector<NativeProfileReview> reviews,
                                                           std::function<void()> onClose,
                                                           NativeWorkspaceNavigation& navigation,
                                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("assessmentHistorySheet"));
    QVBoxLayout* column = sheetColumn(this, QStringLiteral("Assessment history"),
                                      reviews.empty() ? QStringLiteral("Your first review will appear here.")
                                                      : QStringLiteral("Your reviewed work, newest first."),
                                      onClose);
    if (reviews.empty()) {
        auto* card = new NativeProfileSettingsPanel(this);
        QVBoxLayout* inset = card->body();
        inset->setContentsMargins(18, 18, 18, 18);
        inset->addWidget(Kit::label(QStringLiteral("No assessments yet."), Brand::font(13), Brand::secondary,
                                    card, QStringLiteral("emptyLabel")));
        column->addWidget(card);
        // Returning here also leaves out the "Open review progress" button, so an empty history
        // ends with this card.
        return;
    }
    for (const auto& review : reviews) {
        auto* card = new NativeProfileSettingsPanel(this);
        card->setObjectName(QStringLiteral("reviewCard"));
        QVBoxLayout* inside = card->body();
        inside->setContentsMargins(16, 16, 16, 16);
        inside->setSpacing(10);
        auto* top = new QHBoxLayout;
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        names->addWidget(Kit::label(profileSubjectLabel(review.subject), Brand::font(14, QFont::DemiBold),
                                    Brand::bright, card, QStringLiteral("subjectLabel")));
        names->addWidget(Kit::label(profileDate(review.date) + QStringLiteral(" · ") + review.level.toUpper(),
                                    Brand::monospacedFont(9, QFont::Medium), Brand::secondary, card,
                                    QStringLiteral("dateLabel")));
        // The names take the spare width, which keeps the score at the right edge of the card.
        top->addLayout(names, 1);
        top->addWidget(Kit::label(QStringLiteral("%1 / %2").arg(review.totalScore).arg(review.totalMax),
                                  Brand::monospacedFont(13, QFont::DemiBold), Brand::bright, card,
                                  QStringLiteral("scoreLabel")));
        inside->addLayout(top);
        auto* bar = new NativeProfileBar(5, card);
        // The percentage is clamped before it is scaled to the bar's 0 to 1 range: 73 gives 0.73,
        // while 104 gives 1.0 and a negative value 0.
        bar->setFraction(qBound(0.0, review.pct, 100.0) / 100.0);
        inside->addWidget(bar);
        const QString missing = profileMissingLine(review.missingCount);
        // Without this test a review with nothing missing would still get an empty label and the
        // spacing around it.
        if (!missing.isEmpty()) {
            inside->addWidget(
                Kit::label(missing, Brand::font(11), Brand::danger, card, QStringLiteral("missingLabel")));
        }
        column->addWidget(card);
    }
    auto* open = new QPushButton(QStringLiteral("Open review progress"), this);
    open->setObjectName(QStringLiteral("openProgressButton"));
    BrandPrimaryButtonStyle::shared().apply(open);
    // Asks for the sheet to be closed first and then switches the tab. The capture refers to the
    // navigation object itself, not to the constructor's parameter.
    connect(open, &QPushButton::clicked, this, [onClose, &navigation] {
        if (onClose) onClose();
        navigation.navigate(NativeWorkspaceTab::progress);
    });
    // The left alignment keeps the button at its natural width; without it the column would let it
    // stretch.
    column->addWidget(open, 0, Qt::AlignLeft);
}

// The list is moved into m_plans before the body runs, so everything below must read m_plans and
// not the emptied parameter.
NativeStudyPlansSheet::NativeStudyPlansSheet(std::vector<NativeProfilePlan> plans,
                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_plans(std::move(plans)) {
    setObjectName(QStringLiteral("studyPlansSheet"));
    QVBoxLayout* column =
        sheetColumn(this, QStringLiteral("Study plans"),
                    m_plans.empty() ? QStringLiteral("No study plans yet.")
                                    : QStringLiteral("Deadlines, targets and planned steps."),
                    onClose);
    // The cards get a widget and layout of their own, and build() finds the parent for new cards
    // through m_cards.
    auto* cards = new QWidget(this);
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(16);
    column->addWidget(cards);
    // Comes last because build() adds to m_cards, which has to exist by then.
    build();
}

// Membership in m_expanded is what makes a plan open. The set is changed before showOpen() runs,
// since that method reads the new state from it.
void NativeStudyPlansSheet::toggle(const QString& planId) {
    if (m_expanded.contains(planId)) {
        m_expanded.remove(planId);
    } else {
        m_expanded.insert(planId);
    }
    showOpen(planId);
}

void NativeStudyPlansSheet::showOpen(const QString& planId) {
    // The card opens or closes in place: its header keeps the focus.
    const bool open = m_expanded.contains(planId);
    // Goes through every entry without stopping at the first match, so cards that share an id open
    // and close together. An id with no card changes nothing.
    for (const auto& [id, parts] : m_parts) {
        if (id != planId) continue;
        // The sign shows what the next click does: minus on an open card, plus on a closed one.
        // The device pixel ratio keeps it sharp on high-density screens.
        parts.sign->setPixmap(Symbols::pixmap(open ? QStringLiteral("minus") : QStringLiteral("plus"), 12,
                                              Brand::secondary, devicePixelRatioF()));
        parts.steps->setVisible(open);
    }
}

// Creates a card for each plan, in the order of m_plans, and records its changeable parts. It adds
// to m_cards and m_parts without clearing them, so it is meant to run once; a second run would
// double the cards.
void NativeStudyPlansSheet::build() {
    for (const auto& plan : m_plans) {
        auto* card = new NativeProfileSettingsPanel(m_cards->parentWidget());
        card->setObjectName(QStringLiteral("planCard"));
        QVBoxLayout* inside = card->body();
        inside->setContentsMargins(16, 16, 16, 16);
        inside->setSpacing(12);

        // The whole header strip is one button with the labels laid out inside it, so it can be
        // clicked anywhere and reached by keyboard.
        auto* header = new QPushButton(card);
        header->setObjectName(QStringLiteral("planHeaderButton"));
        header->setFlat(true);
        header->setCursor(Qt::PointingHandCursor);
        header->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        auto* names = new QVBoxLayout;
        names->setSpacing(4);
        auto* title = Kit::label(profileSubjectLabel(plan.subject) + u' ' + plan.plan.essayType,
                                 Brand::font(14, QFont::DemiBold), Brand::bright, header,
                                 QStringLiteral("planTitleLabel"));
        auto* kind = Kit::label(plan.level.toUpper() + QStringLiteral(" · ") + plan.plan.intensity.toUpper(),
                                Brand::monospacedFont(9, QFont::Medium), Brand::secondary, header,
                                QStringLiteral("planKindLabel"));
        // Lets clicks on the labels fall through to the button beneath; the totals and the sign
        // below need the same.
        for (QLabel* label : {title, kind}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        names->addWidget(title);
        names->addWidget(kind);
        headerRow->addLayout(names, 1);
        auto* totals =
            Kit::label(QStringLiteral("%1 → %2").arg(plan.plan.currentTotal).arg(plan.plan.targetTotal),
                       Brand::monospacedFont(12, QFont::DemiBold), Brand::bright, header);
        totals->setAttribute(Qt::WA_TransparentForMouseEvents);
        headerRow->addWidget(totals);
        auto* sign = new QLabel(header);
        sign->setAttribute(Qt::WA_TransparentForMouseEvents);
        sign->setStyleSheet(QStringLiteral("background: transparent;"));
        sign->setPixmap(Symbols::pixmap(QStringLiteral("plus"), 12, Brand::secondary, devicePixelRatioF()));
        headerRow->addWidget(sign);
        // A QPushButton works out its size from its own text and icon, not from a layout placed
        // inside it. Without this minimum the two lines of labels could be cut off.
        header->setMinimumHeight(headerRow->sizeHint().height());
        // The button has no text of its own, so a screen reader gets the title and kind from here.
        header->setAccessibleName(title->text());
        header->setAccessibleDescription(kind->text());
        // The handler holds its own copy of the id and so does not depend on the loop's reference
        // to the plan.
        const QString id = plan.id;
        connect(header, &QPushButton::clicked, this, [this, id] { toggle(id); });
        inside->addWidget(header);

        const auto progress = NativeProfilePlanProgress::of(plan.plan);
        auto* counts = new QHBoxLayout;
        counts->addWidget(Kit::label(QStringLiteral("%1 / %2 tasks").arg(progress.done).arg(progress.tasks),
                                     Brand::font(11), Brand::secondary, card, QStringLiteral("tasksLabel")));
        counts->addStretch(1);
        counts->addWidget(Kit::label(QStringLiteral("Due ") + profileDate(plan.plan.deadline),
                                     Brand::font(11), Brand::secondary, card, QStringLiteral("dueLabel")));
        inside->addLayout(counts);
        auto* bar = new NativeProfileBar(5, card);
        // A plan without tasks would divide zero by zero, so its bar stays empty. The casts avoid
        // integer division: 2 of 3 gives about 0.67, not 0.
        bar->setFraction(progress.tasks == 0 ? 0.0 : double(progress.done) / double(progress.tasks));
        inside->addWidget(bar);

        // The planned steps, shown while the card is open.
        auto* steps = new QWidget(card);
        steps->setObjectName(QStringLiteral("planSteps"));
        auto* stepsColumn = new QVBoxLayout(steps);
        stepsColumn->setContentsMargins(0, 0, 0, 0);
        // Takes over the card's spacing so that the steps line up with the rest once they are
        // shown.
        stepsColumn->setSpacing(inside->spacing());
        {
            auto* divider = new QWidget(steps);
            divider->setFixedHeight(1);
            Brand::fillBackground(divider, Brand::hairline);
            stepsColumn->addWidget(divider);
            // Lists every schedule item, not just tasks, so there can be more rows than the task
            // count above suggests.
            for (const auto& item : plan.plan.schedule) {
                auto* row = new QHBoxLayout;
                row->setSpacing(10);
                auto* date =
                    Kit::label(profileDate(item.date).toUpper(), Brand::monospacedFont(9, QFont::Medium),
                               Brand::muted, steps, QStringLiteral("itemDateLabel"));
                // Each row is a separate layout, so the fixed width is what lines up the texts of
                // all rows.
                date->setFixedWidth(75);
                row->addWidget(date, 0, Qt::AlignTop);
                auto* text = new QVBoxLayout;
                text->setSpacing(3);
                QString kindLine = item.type.toUpper();
                // A type "task" with criterion "a" reads "TASK · A"; without a criterion the type
                // stands alone.
                if (item.criterion) kindLine += QStringLiteral(" · ") + item.criterion->toUpper();
                text->addWidget(
                    Kit::label(kindLine, Brand::monospacedFont(8, QFont::DemiBold), Brand::secondary, steps));
                auto* instruction =
                    Kit::label(item.instruction.value_or(QStringLiteral("Plan step")), Brand::font(11),
                               Brand::body, steps, QStringLiteral("instructionLabel"));
                // Lets a long instruction run over several lines instead of widening the sheet.
                instruction->setWordWrap(true);
                text->addWidget(instruction);
                row->addLayout(text, 1);
                row->addWidget(
                    Kit::label(profilePlanStatusGlyph(item.status), Brand::monospacedFont(11, QFont::Medium),
                               Brand::secondary, steps, QStringLiteral("statusGlyphLabel")),
                    0, Qt::AlignTop);
                stepsColumn->addLayout(row);
            }
        }
        // Every card starts closed, which matches the plus sign set in the header. The rows'
        // labels are children of this widget, so they are hidden and shown with it.
        steps->hide();
        inside->addWidget(steps);
        // Stored under the same id the click handler passes on, which is how showOpen() finds
        // these parts. The pointers do not own anything: both widgets belong to the card through
        // their Qt parents.
        m_parts.emplace_back(plan.id, PlanParts{sign, steps});
        m_cards->addWidget(card);
    }
}
