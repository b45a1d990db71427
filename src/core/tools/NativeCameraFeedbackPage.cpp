/*
 * Shows the camera feedback page and keeps it in step with its model. The constructor builds the
 * lasting parts once; clicks go to the model, and its changed() signal runs showState(), which
 * picks one of three states: no pages yet, pages chosen, or a result. Within that, showPages()
 * matches the rows to the pages by id, and feedbackResult() draws a result when it arrives. Parts
 * inside a row are found again by object name, so a name changed where the part is made must
 * change where it is looked up.
 */
#include "tools/NativeCameraFeedbackPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitKeep.h"
#include "brand/KitLayout.h"
#include "brand/KitRows.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "common/Characters.h"
#include "tools/NativeCameraFeedbackPageModel.h"
#include "workspace/ToolsPageKit.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The context serves only for its pixel ratio: the new button has no parent yet and could not tell
// which screen it will be on. The layout it is put into later gives it its parent.
QPushButton* removeButton(const QWidget* context) {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("removePageButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 24);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
    const qreal ratio = context->devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(Symbols::pixmap(QStringLiteral("xmark"), 14, Brand::muted, ratio), QIcon::Normal);
    // A disabled pixmap of its own, the same cross at 35 percent opacity, keeps Qt from generating
    // a greyed one.
    icon.addPixmap(Symbols::pixmap(QStringLiteral("xmark"), 14, Brand::withAlpha(Brand::muted, 0.35), ratio),
                   QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    return button;
}

}  // namespace

QString NativeCameraFeedbackPage::pagesReadText(qint64 pagesRead) {
    // QString::number ignores the locale, so the count has no group separators: 1000 reads "1000
    // PAGES READ". Only exactly 1 takes the singular.
    return QString::number(pagesRead) +
           (pagesRead == 1 ? QStringLiteral(" PAGE READ") : QStringLiteral(" PAGES READ"));
}

// The order of the addRow() calls is the order of the parts down the page. The model is a child of
// the page and goes with it.
NativeCameraFeedbackPage::NativeCameraFeedbackPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeCameraFeedbackPageModel(this)), m_page(new ToolsPage(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    m_heading = new ToolsHeading(QStringLiteral("Camera feedback"),
                                 QStringLiteral("Choose up to three photographed pages. Text is read locally on "
                                                "your computer before feedback is requested."),
                                 NativeWorkspaceTab::today, navigation);
    m_page->addRow(m_heading);

    // Every part of the page is made once and shown, hidden or changed as the state goes.
    m_errorPanel = new ToolsFailurePanel(QStringLiteral("Camera feedback could not continue"));
    m_page->addRow(m_errorPanel);

    m_emptyPanel = new ToolsPanel;
    m_emptyPanel->setObjectName(QStringLiteral("emptyPanel"));
    auto* empty = new ToolsState(QStringLiteral("Add a page"),
                                 QStringLiteral("Use a clear photo or scan. Orvanta reads the page locally first."),
                                 QStringLiteral("Choose photos"), [this] { m_model->chooseImages(this); });
    // The button is made inside ToolsState under a general name, so it has to be looked up by that
    // name before it gets its own.
    m_chooseButton = empty->findChild<QPushButton*>(QStringLiteral("stateActionButton"));
    m_chooseButton->setObjectName(QStringLiteral("choosePhotosButton"));
    m_emptyPanel->body()->addWidget(empty);
    m_page->addRow(m_emptyPanel);

    m_pagesPanel = new ToolsPanel;
    m_pagesPanel->setObjectName(QStringLiteral("pagesPanel"));
    m_pagesPanel->body()->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(
        Kit::label(QStringLiteral("PAGES READY"), Brand::monospacedFont(9, QFont::DemiBold), Brand::muted));
    header->addStretch(1);
    m_pageCount = Kit::label(QString(), Brand::monospacedFont(9, QFont::Medium), Brand::secondary, nullptr,
                             QStringLiteral("pageCountLabel"));
    // The count is a short text such as "2 / 3" and must not break across lines beside the
    // stretch.
    m_pageCount->setWordWrap(false);
    header->addWidget(m_pageCount);
    m_pagesPanel->body()->addLayout(header);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    m_pagesPanel->body()->addLayout(rows);
    // From here on the rows in this layout are managed through m_rows, keyed by page id; add or
    // remove them there, not on the layout itself.
    m_rows = std::make_unique<Kit::KeptRows>(rows);
    m_page->addRow(m_pagesPanel);

    m_addButton = new QPushButton(QStringLiteral("Add another page"));
    m_addButton->setObjectName(QStringLiteral("addPageButton"));
    BrandGhostButtonStyle::shared().apply(m_addButton);
    connect(m_addButton, &QPushButton::clicked, this, [this] { m_model->chooseImages(this); });
    m_page->addRow(m_addButton);
    // Left alignment keeps the button at its own width instead of stretching it across the page.
    m_page->rows()->setAlignment(m_addButton, Qt::AlignLeft);

    m_feedbackButton = new QPushButton(QStringLiteral("Get feedback"));
    m_feedbackButton->setObjectName(QStringLiteral("getFeedbackButton"));
    BrandLargePrimaryButtonStyle::shared().apply(m_feedbackButton);
    connect(m_feedbackButton, &QPushButton::clicked, m_model, [model = m_model] { model->review(); });
    m_page->addRow(m_feedbackButton);

    m_resultColumn = Kit::column(14);
    m_againButton = new QPushButton(QStringLiteral("Review another set"));
    m_againButton->setObjectName(QStringLiteral("reviewAnotherButton"));
    BrandGhostButtonStyle::shared().apply(m_againButton);
    connect(m_againButton, &QPushButton::clicked, m_model, &NativeCameraFeedbackPageModel::reviewAnotherSet);
    // The button is the column's lasting part; showState() inserts the result above it at index 0.
    Kit::columnLayout(m_resultColumn)->addWidget(m_againButton, 0, Qt::AlignLeft);
    m_page->addRow(m_resultColumn);

    connect(m_model, &NativeCameraFeedbackPageModel::changed, this, &NativeCameraFeedbackPage::showState);
    // No signal has come yet, so the first state is drawn by hand. This has to stay last, since
    // showState() uses every part made above.
    showState();
}

// Defined here, where Kit::KeptRows is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
NativeCameraFeedbackPage::~NativeCameraFeedbackPage() = default;

void NativeCameraFeedbackPage::showState() {
    const NativeCameraFeedbackPageModel& model = *m_model;
    // The three states exclude one another and the result comes first: while there is one, the
    // pages panel stays hidden even if the model still holds pages.
    const bool showsResult = model.result().has_value();
    const bool showsEmpty = !showsResult && model.pages().empty();
    const bool showsPages = !showsResult && !showsEmpty;
    const bool canAdd = showsPages && int(model.pages().size()) < NativeCameraFeedbackPageModel::maximumPages;

    m_errorPanel->setMessage(model.error());

    // A result is built once, and later changes that keep it leave its widgets alone. A different
    // result is therefore drawn only after a state without one has retired the old.
    if (showsResult && !m_result) {
        m_result = feedbackResult(*model.result());
        Kit::columnLayout(m_resultColumn)->insertWidget(0, m_result);
    } else if (!showsResult && m_result) {
        Kit::retire(m_result);
    }
    // Runs before the parts are switched below, so that focus on a row about to go can be passed
    // on while its panel is still shown.
    showPages();

    // Adding stays open while the picker is open (the dialog holds the window); only reading or
    // sending closes it.
    m_addButton->setEnabled(model.canChangePages());
    const bool busy = model.isReading() || model.isSubmitting();
    // Reading is tested first, so its text wins should both flags be set.
    m_feedbackButton->setText(model.isReading()      ? QStringLiteral("Reading pages…")
                              : model.isSubmitting() ? QStringLiteral("Getting feedback…")
                                                     : QStringLiteral("Get feedback"));
    // The button gets the busy state and whether a review is possible as separate facts, so that
    // waiting is not shown as merely unavailable.
    BrandKeyboard::setBusy(m_feedbackButton, busy, model.canReview());

    // What comes in takes the focus from what goes: the opener of a file dialog hands it to the
    // next opener, the last page's removal to the opener, the feedback to "Review another set".
    QWidget* next = showsResult ? m_againButton
                    : showsEmpty ? m_chooseButton
                    : canAdd     ? m_addButton
                                 : m_feedbackButton;
    // next always lies in a part that this state shows. With the page limit reached, for example,
    // the add button is hidden and next is the feedback button instead.
    Kit::showParts({{m_resultColumn, showsResult},
                    {m_emptyPanel, showsEmpty},
                    {m_pagesPanel, showsPages},
                    {m_addButton, canAdd},
                    {m_feedbackButton, showsPages}},
                   next);
    // The tab order is laid again on each change, because a new row's button would otherwise come
    // after the buttons made in the constructor. With two pages it runs: back, choose, remove page
    // 1, remove page 2, add, get feedback, review another set. Hidden buttons stay in the chain,
    // and Qt passes over them.
    Kit::chainTabs({m_heading->findChild<QPushButton*>(QStringLiteral("backButton")), m_chooseButton});
    QWidget* previous = m_chooseButton;
    for (QWidget* row : m_rows->rows()) {
        QWidget* remove = row->findChild<QPushButton*>(QStringLiteral("removePageButton"));
        Kit::chainTabs({previous, remove});
        previous = remove;
    }
    Kit::chainTabs({previous, m_addButton, m_feedbackButton, m_againButton});
}

void NativeCameraFeedbackPage::showPages() {
    const std::vector<CameraPage>& pages = m_model->pages();
    // Rows are matched by id and not by position: when page 1 is removed, the row of page 2 is
    // kept and only renumbered.
    QStringList ids;
    for (const CameraPage& page : pages) ids.append(page.id.toString());
    // The focus on a row that goes moves to the row that takes its place, else to the one above
    // (else on to what the page shows next).
    const QStringList before = m_rows->ids();
    // Must run before sync(), while the rows that are going still exist and can hold the focus.
    for (qsizetype index = 0; index < before.size(); ++index) {
        if (ids.contains(before[index])) continue;
        QWidget* neighbour = nullptr;
        // The first surviving row below wins; the search upwards starts only if there is none.
        // With rows A, B and C, removing B leads to C, and removing C leads to B. When all go,
        // neighbour stays null.
        for (qsizetype other = index + 1; other < before.size() && !neighbour; ++other) {
            if (ids.contains(before[other])) neighbour = m_rows->row(before[other]);
        }
        for (qsizetype other = index - 1; other >= 0 && !neighbour; --other) {
            if (ids.contains(before[other])) neighbour = m_rows->row(before[other]);
        }
        auto* remove = neighbour ? neighbour->findChild<QPushButton*>(QStringLiteral("removePageButton")) : nullptr;
        // A disabled button cannot take the focus, so it is treated like a missing neighbour.
        Kit::handFocus(m_rows->row(before[index]), remove && remove->isEnabled() ? remove : nullptr);
    }
    // makeRow() gets only the id, which stays the same for the row's whole life. All that depends
    // on the page's state or place is left to showRow().
    m_rows->sync(
        ids, [this, &pages](qsizetype index) { return makeRow(pages[size_t(index)].id); },
        [this, &pages](QWidget* row, qsizetype index) { showRow(row, pages[size_t(index)], int(index)); });
    // The cast matches %lld, which expects a long long and not a size_t.
    m_pageCount->setText(QString::asprintf("%lld / 3", static_cast<long long>(pages.size())));
}

// Fills in whatever can change in a row made by makeRow(). An error outranks a text, and neither
// of them means the page is still waiting. A text that is present but empty counts as read and
// shows "0 characters read".
void NativeCameraFeedbackPage::showRow(QWidget* row, const CameraPage& page, int index) {
    // The first row has no rule above it.
    row->findChild<QWidget*>(QStringLiteral("pageRule"))->setVisible(index > 0);
    auto* symbol = row->findChild<QLabel*>(QStringLiteral("pageSymbolLabel"));
    const QString symbolName = page.error   ? QStringLiteral("exclamationmark.triangle")
                               : !page.text ? QStringLiteral("hourglass")
                                            : QStringLiteral("doc.text.magnifyingglass");
    // The symbol's name is kept on the label so that the pixmap is drawn again only when it
    // changes. The name is enough to compare, as the colour depends on the error alone, and an
    // error has a symbol of its own.
    if (symbol->property("symbol").toString() != symbolName) {
        symbol->setProperty("symbol", symbolName);
        symbol->setPixmap(
            Symbols::pixmap(symbolName, 16, page.error ? Brand::danger : Brand::body, devicePixelRatioF()));
    }
    const int number = index + 1;
    row->findChild<QLabel*>(QStringLiteral("pageTitleLabel"))->setText(QStringLiteral("Page %1").arg(number));
    auto* status = row->findChild<QLabel*>(QStringLiteral("pageStatusLabel"));
    status->setText(page.error  ? *page.error
                    : page.text ? QStringLiteral("%1 characters read").arg(common::characterCount(*page.text))
                                : QStringLiteral("Waiting to read"));
    Kit::setLabelColor(status, page.error ? Brand::danger : Brand::muted);
    auto* remove = row->findChild<QPushButton*>(QStringLiteral("removePageButton"));
    // The button shows only an icon, so this name is what a screen reader has to go by. It is set
    // anew because the number shifts: once page 1 is gone, "Remove page 3" becomes "Remove page
    // 2".
    remove->setAccessibleName(QStringLiteral("Remove page %1").arg(number));
    remove->setToolTip(QStringLiteral("Remove page %1").arg(number));
    // The same condition as for the add button, so adding and removing open and close together.
    remove->setEnabled(m_model->canChangePages());
}

// Builds the fixed frame of a row with its texts and symbol still empty. showRow() looks the parts
// up by the object names given here and uses them directly, so each of those names must exist.
QWidget* NativeCameraFeedbackPage::makeRow(const QUuid& id) {
    auto* made = Kit::column(12, QStringLiteral("pageRow"));
    auto* rule = Kit::hairline();
    rule->setObjectName(QStringLiteral("pageRule"));
    Kit::columnLayout(made)->addWidget(rule);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    Kit::columnLayout(made)->addLayout(line);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("pageSymbolLabel"));
    // Slightly larger than the 16 pixel symbol and fixed, so the texts beside it do not shift when
    // the symbol changes.
    symbol->setFixedSize(18, 18);
    line->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = Kit::column(2);
    Kit::columnLayout(texts)->addWidget(Kit::label(QString(), Brand::font(12, QFont::DemiBold), Brand::bright,
                                                   nullptr, QStringLiteral("pageTitleLabel")));
    Kit::columnLayout(texts)->addWidget(
        Kit::label(QString(), Brand::font(10), Brand::muted, nullptr, QStringLiteral("pageStatusLabel")));
    line->addWidget(texts, 1, Qt::AlignVCenter);

    QPushButton* remove = removeButton(this);
    // The click carries the page's id and not its index, so it still removes the right page after
    // others above it have gone.
    connect(remove, &QPushButton::clicked, m_model, [model = m_model, id] { model->removePage(id); });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    return made;
}

// Draws the result from top to bottom: summary, strengths, fixes, next step, annotations. The
// texts are put into labels once and not updated later; the returned widget has no place until
// showState() inserts it in the result column.
QWidget* NativeCameraFeedbackPage::feedbackResult(const CameraFeedbackResult& result) {
    auto* root = Kit::column(14, QStringLiteral("feedbackResult"));
    QVBoxLayout* layout = Kit::columnLayout(root);

    auto* summary = new ToolsPanel;
    summary->setObjectName(QStringLiteral("summaryPanel"));
    summary->body()->setSpacing(8);
    summary->body()->addWidget(Kit::label(pagesReadText(result.pagesRead),
                                          Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, nullptr,
                                          QStringLiteral("pagesReadLabel")));
    summary->body()->addWidget(Kit::label(result.summary, Brand::font(20, QFont::DemiBold), Brand::bright,
                                          nullptr, QStringLiteral("summaryLabel")));
    layout->addWidget(summary);

    // Strengths and fixes share one layout and differ only in heading, colour and object name.
    // Both panels are added even when their list is empty.
    layout->addWidget(resultSection(QStringLiteral("WHAT'S WORKING"), result.strengths, Brand::success,
                                    QStringLiteral("strengthsPanel")));
    layout->addWidget(resultSection(QStringLiteral("FIX NEXT"), result.fixes, Brand::warning,
                                    QStringLiteral("fixesPanel")));

    auto* next = new ToolsPanel;
    next->setObjectName(QStringLiteral("nextStepPanel"));
    next->body()->setSpacing(5);
    next->body()->addWidget(
        Kit::label(QStringLiteral("NEXT STEP"), Brand::monospacedFont(9, QFont::Bold), Brand::accent));
    next->body()->addWidget(Kit::label(result.nextStep, Brand::font(13, QFont::DemiBold), Brand::bright,
                                       nullptr, QStringLiteral("nextStepLabel")));
    layout->addWidget(next);

    // Unlike the sections above, this panel is left out when there is nothing to put in it, so no
    // bare heading appears.
    if (!result.annotations.empty()) {
        auto* notes = new ToolsPanel;
        notes->setObjectName(QStringLiteral("annotationsPanel"));
        notes->body()->setSpacing(12);
        notes->body()->addWidget(
            Kit::label(QStringLiteral("SCRIVANE"), Brand::monospacedFont(9, QFont::Bold), Brand::muted));
        for (const CameraFeedbackAnnotation& annotation : result.annotations) {
            auto* one = Kit::column(3, QStringLiteral("annotation"));
            // Page 2 with the kind "spelling" reads "PAGE 2 · SPELLING". The kind is appended
            // after formatting, so a percent sign in it is plain text and not a format code.
            Kit::columnLayout(one)->addWidget(
                Kit::label(QString::asprintf("PAGE %lld · ", static_cast<long long>(annotation.page)) +
                               annotation.kind.toUpper(),
                           Brand::monospacedFont(8, QFont::DemiBold), Brand::muted, nullptr,
                           QStringLiteral("annotationHeadLabel")));
            // The curly quotation marks are added here, so a quote that brings its own would show
            // two pairs.
            Kit::columnLayout(one)->addWidget(Kit::label(
                QStringLiteral("\u201C") + annotation.quote + QStringLiteral("\u201D"),
                Brand::font(11, QFont::DemiBold), Brand::body, nullptr, QStringLiteral("quoteLabel")));
            Kit::columnLayout(one)->addWidget(Kit::label(annotation.comment, Brand::font(11),
                                                         Brand::secondary, nullptr,
                                                         QStringLiteral("commentLabel")));
            notes->body()->addWidget(one);
        }
        layout->addWidget(notes);
    }
    return root;
}

// Makes one titled panel with an entry per item, in the order the result gives them. With no items
// it holds just the heading, whose colour is what sets the section apart.
QWidget* NativeCameraFeedbackPage::resultSection(const QString& title,
                                                 const std::vector<CameraFeedbackItem>& items,
                                                 const QColor& color, const QString& objectName) {
    auto* panel = new ToolsPanel;
    panel->setObjectName(objectName);
    panel->body()->setSpacing(10);
    panel->body()->addWidget(Kit::label(title, Brand::monospacedFont(9, QFont::Bold), color));
    for (const CameraFeedbackItem& item : items) {
        // Title and note share a small column, so the 2 pixels between them bind them together
        // against the 10 between items.
        auto* one = Kit::column(2, QStringLiteral("item"));
        Kit::columnLayout(one)->addWidget(Kit::label(item.title, Brand::font(12, QFont::DemiBold),
                                                     Brand::bright, nullptr,
                                                     QStringLiteral("itemTitleLabel")));
        Kit::columnLayout(one)->addWidget(Kit::label(item.note, Brand::font(11), Brand::secondary, nullptr,
                                                     QStringLiteral("itemNoteLabel")));
        panel->body()->addWidget(one);
    }
    return panel;
}
