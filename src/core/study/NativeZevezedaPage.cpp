/*
 * Draws the daily puzzle from its model and sends clicks back to it. The page keeps no game state
 * of its own: picking a band or pressing the next-round button changes the model, whose changed()
 * signal schedules a redraw, and rebuild() then clears the rows and lays them out again. rebuild()
 * stops early while the round is unanswered or more rounds follow, so the reason and the score
 * appear only when due. Saved answers are loaded when the page is shown, not in the constructor.
 */
#include "study/NativeZevezedaPage.h"

#include "brand/BrandTheme.h"
#include "study/StudyWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

using studyui::CardButton;
using studyui::label;

NativeZevezedaPage::NativeZevezedaPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : NativeZevezedaPage(navigation, zeveZedaToday(), parent) {}

// The page is the model's QObject parent and so owns it. The first draw below shows a model
// without answer slots; showEvent() has them loaded.
NativeZevezedaPage::NativeZevezedaPage(NativeWorkspaceNavigation& navigation, ZeveZedaPuzzle puzzle,
                                       QWidget* parent)
    : ToolsPage(parent),
      m_navigation(&navigation),
      m_model(new NativeZevezedaPageModel(std::move(puzzle), this)) {
    setObjectName(QStringLiteral("nativeZevezedaPage"));
    m_redraw = new studyui::PageRedraw(
        {}, [this] { rebuild(); }, {}, this);
    connect(m_model, &NativeZevezedaPageModel::changed, m_redraw, &studyui::PageRedraw::schedule);
    m_redraw->rebuildNow();
}

// restore() emits changed(), so entering the page also redraws it. Before the first restore() the
// model ignores band clicks.
void NativeZevezedaPage::showEvent(QShowEvent* event) {
    ToolsPage::showEvent(event);
    // Entering the page restores the day's game; a restored window or a desktop switch does not.
    if (!event->spontaneous()) m_model->restore();
}

void NativeZevezedaPage::rebuild() {
    // The heading needs the navigation by reference, so once that object is gone the existing rows
    // are left as they are.
    if (!m_navigation) return;
    const auto& m = *m_model;
    clearRows();
    addRow(new ToolsHeading(QStringLiteral("Dave dev Edor"), m.subtitle(), NativeWorkspaceTab::today,
                            *m_navigation));
    const ZeveZedaRound& round = m.currentRound();
    auto* where = label(round.subject + QStringLiteral(" · ") + round.criterion,
                        Brand::monospacedFont(10, QFont::DemiBold), Brand::muted);
    where->setObjectName(QStringLiteral("criterionLabel"));
    addRow(where);
    auto* excerpt = new ToolsPanel;
    auto* excerptLabel = label(round.excerpt, Brand::font(16), Brand::bright);
    excerptLabel->setObjectName(QStringLiteral("excerptLabel"));
    excerpt->body()->addWidget(excerptLabel);
    addRow(excerpt);

    const std::optional<QString> picked = m.currentAnswer();
    auto* bands = new QWidget;
    auto* bandsLayout = new QVBoxLayout(bands);
    bandsLayout->setContentsMargins(0, 0, 0, 0);
    bandsLayout->setSpacing(9);
    for (const ZeveZedaChoice& band : round.bands) {
        const bool right = band.label == round.correctBand;
        // Nothing is marked before an answer. With 5-6 right and 3-4 picked, 5-6 gets the tick,
        // 3-4 the cross and the rest stay plain; a right pick shows the tick alone.
        const bool wrongPick = picked && *picked == band.label && !right;
        auto* face = new QHBoxLayout;
        face->setContentsMargins(13, 13, 13, 13);
        auto* marks = label(band.label, Brand::monospacedFont(12, QFont::Bold), Brand::bright, false);
        marks->setFixedWidth(52);
        face->addWidget(marks);
        face->addWidget(label(band.range, Brand::font(13), Brand::body), 1);
        QColor stroke = Brand::hairline;
        QColor fill = Brand::card;
        if (picked && right) {
            face->addWidget(label(QStringLiteral("✓"), Brand::font(14, QFont::Bold), Brand::success, false));
            stroke = Brand::success;
            fill = Brand::withAlpha(Brand::success, 0.12);
        } else if (wrongPick) {
            face->addWidget(label(QStringLiteral("✕"), Brand::font(14, QFont::Bold), Brand::danger, false));
            stroke = Brand::danger;
        }
        auto* button = new CardButton({fill, stroke, 6}, face);
        // Uses the label's first character, so 5-6 gives band5Button; names stay distinct only
        // while a round's labels start differently.
        button->setObjectName(QStringLiteral("band%1Button").arg(band.label.left(1)));
        button->setEnabled(!picked);
        // The lambda holds its own copy of the label, because band ends with the loop while the
        // click comes later.
        connect(button, &QAbstractButton::clicked, m_model,
                [model = m_model, label = band.label] { model->answer(label); });
        bandsLayout->addWidget(button);
    }
    addRow(bands);
    if (!picked) return;

    auto* why = new ToolsPanel;
    why->setObjectName(QStringLiteral("whyPanel"));
    why->body()->setSpacing(6);
    why->body()->addWidget(label(QStringLiteral("WHY"), Brand::monospacedFont(9, QFont::Bold), Brand::muted));
    why->body()->addWidget(label(round.rationale, Brand::font(13), Brand::body));
    addRow(why);
    // Returning here keeps the score panel for the last round, once that is answered.
    if (!m.isLastRound()) {
        auto* next = studyui::button(QStringLiteral("Next round"), BrandLargePrimaryButtonStyle::shared(),
                                     QStringLiteral("nextRoundButton"));
        connect(next, &QPushButton::clicked, m_model, &NativeZevezedaPageModel::nextRound);
        addRow(next);
        return;
    }
    auto* done = new ToolsPanel;
    done->setObjectName(QStringLiteral("donePanel"));
    done->body()->setSpacing(10);
    done->body()->addWidget(label(QStringLiteral("DONE"), Brand::font(25, QFont::DemiBold), Brand::bright));
    auto* score = label(QStringLiteral("%1 / %2").arg(m.score()).arg(m.puzzle().maximum()),
                        Brand::monospacedFont(20, QFont::Bold), Brand::body);
    score->setObjectName(QStringLiteral("scoreLabel"));
    done->body()->addWidget(score);
    done->body()->addWidget(studyui::shareControl(m.shareText()), 0, Qt::AlignLeft);
    addRow(done);
}
