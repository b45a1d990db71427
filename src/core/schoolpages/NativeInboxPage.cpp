/*
 * Builds the Inbox screen from widgets and keeps it in step with its model: a press changes the
 * model, the model signals, and the page redraws the part concerned. A change of data goes to
 * render(), which replaces the whole content below the heading; a change of filter goes to
 * showFilter(), which replaces just the list; a change of selection goes to renderSheet(), which
 * replaces the detail sheet. The handlers for filters, rows and closing do not touch the widgets
 * themselves. m_list doubles as a state flag: it is null unless the current content has a list.
 */
#include "schoolpages/NativeInboxPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitKeep.h"
#include "brand/KitRows.h"
#include "brand/KitPainting.h"
#include "brand/NativeFlowLayout.h"
#include "brand/NativeSheet.h"
#include "brand/Symbols.h"
#include "schoolpages/SchoolWidgets.h"
#include "workspace/ToolsPageKit.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSchoolConnection = QStringLiteral("/school-connection");

// A card painted behind its content: the banner and a filter button's capsule.
class CardFrame : public QWidget {
public:
    CardFrame(qreal radius, QColor fill, QColor stroke, QWidget* parent)
        : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_stroke(std::move(stroke)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Kit::paintCard(painter, rect(), m_radius, m_fill, m_stroke);
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
};

// A whole-area button whose content is laid out by the caller.
class RowButton : public QPushButton {
public:
    explicit RowButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    }
    // QPushButton works out its size from text and icon, and this button has neither; without the
    // two overrides the row would not get the height of its content. With no layout an invalid
    // QSize is returned, which stands for no preference.
    [[nodiscard]] QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    [[nodiscard]] QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QSize();
    }
};

// A filter of the list. One is always chosen: pressing the chosen one again keeps it chosen (a
// plain checkable button would uncheck itself while the list and its look stay filtered).
class FilterButton : public QPushButton {
public:
    FilterButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setCheckable(true); }

protected:
    // Called by Qt on a click in place of the usual toggle. It can only check: the model ignores a
    // repeated setFilter() and sends no signal, so nothing would check the button again
    // afterwards. Unchecking the other filters is left to styleFilter().
    void nextCheckState() override {
        if (!isChecked()) setChecked(true);
    }
};

}  // namespace

// The page widget and the heading are made once and outlive each render(). m_page has to exist
// before render(), which adds the content to it. That first render finds neither a snapshot nor an
// error and so shows the loading state, although the load itself starts with the first
// showEvent().
NativeInboxPage::NativeInboxPage(std::function<void(const QString&)> onOpenWeb,
                                 NativeWorkspaceNavigation& navigation, QWidget* parent, OpenURL openURL)
    : QWidget(parent), m_onOpenWeb(std::move(onOpenWeb)), m_openURL(std::move(openURL)) {
    setObjectName(QStringLiteral("inboxPage"));
    // An empty std::function throws when called, so the default argument is replaced here, before
    // a button can use it.
    if (!m_openURL) m_openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new ToolsPage(this);
    layout->addWidget(m_page);
    m_page->addRow(new ToolsHeading(QStringLiteral("Inbox"),
                                    QStringLiteral("School updates grouped by what needs attention."),
                                    NativeWorkspaceTab::today, navigation, m_page));
    connect(&m_model, &NativeInboxPageModel::changed, this, &NativeInboxPage::render);
    connect(&m_model, &NativeInboxPageModel::filterChanged, this, &NativeInboxPage::showFilter);
    connect(&m_model, &NativeInboxPageModel::selectionChanged, this, &NativeInboxPage::renderSheet);
    render();
}

void NativeInboxPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends show events again when the page is hidden and shown, or its window is restored. The
    // flag is set before load(), so only the first one starts a load, even if that load then
    // fails.
    if (m_loadedOnce) return;
    m_loadedOnce = true;
    m_model.load();
}

// Gives the link of a record as a URL, or nothing, in which case recordDetail() leaves out its
// button. Three tests must pass: strict parsing, a host, and the scheme http or https. A relative
// path or a mail link stops at the host test, since neither has one; an ftp link with a host gets
// further and stops at the scheme.
std::optional<QUrl> NativeInboxPage::openableURL(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

void NativeInboxPage::render() {
    // The new content comes in before the old goes, and takes the focus from it: "Try again"
    // hands it to the first control of what loaded.
    const QPointer<QWidget> old = m_content;
    // Asked before anything is built, while the focus is still where the user left it. If it was
    // elsewhere, a finishing load does not pull it into the content.
    const bool focusInContent = old && Kit::holdsFocusIn(old);
    // Both belong to the old content. buildContent() may return before it makes a list or filters,
    // and showFilter() would then work on widgets that are going away.
    m_list = nullptr;
    m_filterButtons.clear();
    buildContent();
    if (focusInContent) (void)BrandKeyboard::focusFirstIn(m_content);
    if (old) Kit::retire(old);
}

void NativeInboxPage::buildContent() {
    m_content = new QWidget(m_page->column());
    m_content->setObjectName(QStringLiteral("inboxContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    m_page->addRow(m_content);

    const auto& snapshot = m_model.snapshot();
    // An error takes over the page only while there is no snapshot. With one present, a failed
    // reload leaves the records on screen.
    if (!snapshot && m_model.error()) {
        // The load says nothing until it ends: "Try again" is busy meanwhile, deaf to presses.
        column->addWidget(new ToolsState(
            QStringLiteral("Inbox unavailable"), *m_model.error(), QStringLiteral("Try again"),
            [this, content = QPointer<QWidget>(m_content)] {
                m_model.load();
                // load() may already have ended and had the page rebuilt when it returns, so the
                // content is held through a QPointer and the busy state is read from the model
                // instead of being assumed.
                if (content)
                    BrandKeyboard::setBusy(content->findChild<QPushButton*>(QStringLiteral("stateActionButton")),
                                           m_model.isLoading());
            },
            m_content));
        return;
    }
    if (!snapshot) {
        column->addWidget(new ToolsLoading(m_content));
        return;
    }
    column->addWidget(banner(*snapshot));
    // Judged on all records, not the filtered ones: an inbox of two messages under the grades
    // filter keeps its filter bar, and renderList() puts its own note in the list.
    if (NativeInboxPageModel::allRecords(*snapshot).empty()) {
        switch (NativeInboxPageModel::emptyState(*snapshot)) {
            case NativeInboxPageModel::EmptyState::clear:
                column->addWidget(new ToolsState(
                    QStringLiteral("You're clear"),
                    QStringLiteral("No assignments, messages, grades, or deadlines are waiting."),
                    std::nullopt, {}, m_content));
                break;
            case NativeInboxPageModel::EmptyState::connect:
                column->addWidget(new ToolsState(
                    QStringLiteral("Connect your school"),
                    QStringLiteral("Inbox fills from the school site you choose."),
                    QStringLiteral("Open school connection"), [this] { m_onOpenWeb(kSchoolConnection); },
                    m_content));
                break;
            case NativeInboxPageModel::EmptyState::offline:
                column->addWidget(new ToolsState(
                    QStringLiteral("School source offline"),
                    QStringLiteral("Reconnect your school source to refresh Inbox."),
                    QStringLiteral("Reconnect school"), [this] { m_onOpenWeb(kSchoolConnection); },
                    m_content));
                break;
        }
        return;
    }
    column->addWidget(filterBar());
    if (!NativeInboxPageModel::isConnected(*snapshot)) {
        column->addWidget(Kit::label(QStringLiteral("Showing the last school sync. Reconnect to refresh."),
                                     Brand::font(11), Brand::secondary, m_content,
                                     QStringLiteral("staleNoteLabel")));
    }
    auto* listHost = new QWidget(m_content);
    m_listHost = new QVBoxLayout(listHost);
    m_listHost->setContentsMargins(0, 0, 0, 0);
    column->addWidget(listHost);
    renderList();
}

void NativeInboxPage::showFilter() {
    // No list means the content is an error, loading or empty state, with nothing to swap in
    // place.
    if (!m_list || !m_model.snapshot()) return render();
    // The filters stay, so the one pressed keeps the focus; only the list follows.
    for (qsizetype index = 0; index < m_filterButtons.size(); ++index)
        styleFilter(m_filterButtons[index], NativeInboxPageModel::filters[size_t(index)] == m_model.filter());
    // The old list has to go first: renderList() overwrites m_list, the page's pointer to it.
    Kit::retire(m_list);
    renderList();
}

// Sets the checked state and the look together, both at build time and after a filter change. This
// is also what unchecks the filter chosen before, as the buttons are in no exclusive group.
void NativeInboxPage::styleFilter(QPushButton* button, bool selected) {
    button->setChecked(selected);
    const QColor text = selected ? Brand::onAccent : Brand::secondary;
    const QColor fill = selected ? Brand::accent : Brand::card;
    const QColor stroke = selected ? Brand::accent : Brand::hairline;
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                         "border-radius: 6px; padding: 6px 9px; }")
                              .arg(text.name(), fill.name(), stroke.name()));
}

// Needs a snapshot and a live m_listHost. buildContent() gets here after checking the one and
// making the other, and showFilter() relies on m_list, which is set only when both were there.
void NativeInboxPage::renderList() {
    const auto groups = NativeInboxPageModel::filteredGroups(*m_model.snapshot(), m_model.filter());
    m_list = new QWidget(m_content);
    m_list->setObjectName(QStringLiteral("recordList"));
    auto* column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    m_listHost->addWidget(m_list);
    if (groups.empty()) {
        column->addWidget(new ToolsState(QStringLiteral("Nothing here"),
                                         QStringLiteral("No inbox items match this filter."), std::nullopt,
                                         {}, m_list));
        return;
    }
    for (const auto& group : groups) {
        auto* block = new QWidget(m_list);
        block->setObjectName(QStringLiteral("recordGroup"));
        block->setProperty("groupKey", group.key);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(8);
        auto* heading = new QHBoxLayout;
        heading->addWidget(Kit::label(NativeInboxPageModel::groupLabel(group.key),
                                      Brand::monospacedFont(9, QFont::DemiBold, 0.7), Brand::muted, block,
                                      QStringLiteral("groupHeadingLabel")));
        heading->addStretch(1);
        // Counts the records that passed the filter: a group of five messages and two grades shows
        // 2 under the grades filter.
        heading->addWidget(Kit::label(QString::number(group.records.size()),
                                      Brand::monospacedFont(9, QFont::Medium), Brand::muted, block,
                                      QStringLiteral("groupCountLabel")));
        blockColumn->addLayout(heading);
        auto* panel = new ToolsPanel(block);
        panel->body()->setSpacing(0);
        panel->body()->setContentsMargins(20, 0, 20, 0);
        for (size_t i = 0; i < group.records.size(); ++i) {
            // The last row goes without a separator: of three records, i = 2 gives 2 + 1 == 3.
            panel->body()->addWidget(recordRow(group.records[i], i + 1 == group.records.size()));
        }
        blockColumn->addWidget(panel);
        column->addWidget(block);
    }
}

QWidget* NativeInboxPage::banner(const ToolsDispatchSnapshot& snapshot) {
    const bool connected = NativeInboxPageModel::isConnected(snapshot);
    auto* frame = new CardFrame(8, Brand::card, Brand::hairline, m_content);
    frame->setObjectName(QStringLiteral("connectionBanner"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto* dot = new SchoolStatusDot(7, connected ? Brand::success : Brand::warning, frame);
    dot->setObjectName(QStringLiteral("connectionDot"));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(Kit::label(snapshot.state.source.value_or(QStringLiteral("School portal")),
                                Brand::font(12, QFont::DemiBold), Brand::bright, frame,
                                QStringLiteral("sourceLabel")));
    QString live = connected ? QStringLiteral("Live") : QStringLiteral("Offline");
    if (snapshot.state.lastSyncAt) live += QStringLiteral(" · ") + toolsDateLabel(*snapshot.state.lastSyncAt);
    auto* liveLabel = Kit::label(live, Brand::monospacedFont(9, QFont::Medium), Brand::muted, frame,
                                 QStringLiteral("liveLabel"));
    // One short line; wrapping would break the date in two beside a stretch.
    liveLabel->setWordWrap(false);
    lines->addWidget(liveLabel);
    row->addLayout(lines);
    row->addStretch(1);
    const int unread = NativeInboxPageModel::unreadCount(snapshot);
    // unreadCount() counts the whole snapshot, so the badge does not change with the filter, and
    // it is left out at 0.
    if (unread >= 1) {
        row->addWidget(Kit::label(QString::number(unread) + QStringLiteral(" NEW"),
                                  Brand::monospacedFont(8, QFont::DemiBold), Brand::accent, frame,
                                  QStringLiteral("unreadLabel")),
                       0, Qt::AlignVCenter);
    }
    return frame;
}

QWidget* NativeInboxPage::filterBar() {
    auto* bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("filterBar"));
    // The filters go on to a second row in a narrow window rather than past its edge.
    auto* row = new NativeFlowLayout(bar, 6, 6);
    for (const auto filter : NativeInboxPageModel::filters) {
        auto* button = new FilterButton(NativeInboxPageModel::rawValue(filter), bar);
        button->setObjectName(QStringLiteral("filterButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(Brand::monospacedFont(8, QFont::DemiBold));
        // The chosen filter lives in the model, so a bar rebuilt by a reload comes back with the
        // same button chosen.
        styleFilter(button, filter == m_model.filter());
        m_filterButtons.append(button);
        connect(button, &QPushButton::clicked, this, [this, filter] { m_model.setFilter(filter); });
        row->addWidget(button);
    }
    return bar;
}

// Builds one row: a button filled with labels, and a separator under it unless it is the last. The
// holder is made without a parent and must be put in a layout by the caller, which then gives it
// one.
QWidget* NativeInboxPage::recordRow(const ToolsDispatchRecord& record, bool last) {
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* button = new RowButton(holder);
    button->setObjectName(QStringLiteral("recordRowButton"));
    button->setProperty("recordId", record.id);
    button->setAccessibleName(record.title);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 11, 0, 11);
    row->setSpacing(12);
    const bool unread = NativeInboxPageModel::isUnreadMessage(record);
    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 6, 0, 0);
    auto* dot = new SchoolStatusDot(6, unread ? Brand::accent : Brand::hairline, button);
    dot->setObjectName(unread ? QStringLiteral("unreadDot") : QStringLiteral("readDot"));
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    auto* icon = new QLabel(button);
    icon->setObjectName(QStringLiteral("kindIcon"));
    icon->setProperty("symbol", NativeInboxPageModel::symbol(record.kind));
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(Symbols::pixmap(NativeInboxPageModel::symbol(record.kind), 16, Brand::secondary));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(Kit::label(record.title, Brand::font(13, QFont::DemiBold), Brand::bright, button,
                                    QStringLiteral("rowTitleLabel")),
                         1);
    if (record.grade) {
        titleLine->addWidget(Kit::label(*record.grade, Brand::monospacedFont(10, QFont::DemiBold),
                                        Brand::bright, button, QStringLiteral("rowGradeLabel")));
    }
    lines->addLayout(titleLine);
    // The status is a second item at a laid-out gap: typed spaces would widen with the font.
    auto* metaLine = new QHBoxLayout;
    metaLine->setSpacing(6);
    metaLine->addWidget(Kit::label(record.subject.value_or(record.source).toUpper(),
                                   Brand::monospacedFont(8, QFont::Medium), Brand::muted, button,
                                   QStringLiteral("rowMetaLabel")));
    const QString status = NativeInboxPageModel::rowStatus(record);
    if (!status.isEmpty()) {
        metaLine->addWidget(Kit::label(QStringLiteral("· ") + status, Brand::monospacedFont(8, QFont::Medium),
                                       Brand::muted, button, QStringLiteral("rowStatusLabel")));
    }
    metaLine->addStretch(1);
    lines->addLayout(metaLine);
    if (record.detail && !record.detail->isEmpty()) {
        lines->addWidget(Kit::linesLabel(*record.detail, Brand::font(11), Brand::secondary, 2, button,
                                         QStringLiteral("rowDetailLabel")));
    }
    row->addLayout(lines, 1);
    // Labels and icons lie on top of the button and could take the mouse events meant for it; made
    // transparent, they let a press anywhere on the row reach the button. The search covers nested
    // children, and has to come after the last one is made.
    for (auto* child : button->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The record parameter refers to the groups local to renderList(), which are gone by the time
    // of a click, so the handler holds its own copy.
    const ToolsDispatchRecord copy = record;
    connect(button, &QPushButton::clicked, this, [this, copy] { m_model.select(copy); });
    stack->addWidget(button);
    if (!last) {
        auto* separator = schoolHairline(holder);
        separator->setObjectName(QStringLiteral("rowSeparator"));
        stack->addWidget(separator);
    }
    return holder;
}

QWidget* NativeInboxPage::recordDetail(const ToolsDispatchRecord& record) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("recordDetail"));
    content->setFixedWidth(520);
    Brand::fillBackground(content, Brand::ground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->addWidget(Kit::label(record.kind.toUpper(), Brand::monospacedFont(9, QFont::DemiBold),
                                 Brand::muted, content, QStringLiteral("sheetKindLabel")),
                      1);
    auto* close = new QPushButton(QStringLiteral("Close"), content);
    close->setObjectName(QStringLiteral("closeButton"));
    BrandGhostButtonStyle::shared().apply(close);
    // Closing only clears the selection; the signal that follows makes renderSheet() take the
    // sheet down.
    connect(close, &QPushButton::clicked, this, [this] { m_model.clearSelection(); });
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(Kit::label(record.title, Brand::font(24, QFont::DemiBold), Brand::bright, content,
                                 QStringLiteral("sheetTitleLabel")));
    if (record.detail) {
        column->addWidget(Kit::label(*record.detail, Brand::font(13), Brand::secondary, content,
                                     QStringLiteral("sheetDetailLabel")));
    }
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    // Captures by reference, which holds because it is called only within this method. The fixed
    // name width lines the values up in one column.
    const auto addRow = [&](const QString& label, const QString& value) {
        auto* line = new QHBoxLayout;
        auto* name = Kit::label(label, Brand::monospacedFont(8, QFont::Medium), Brand::muted, content,
                                QStringLiteral("detailRowLabel"));
        name->setFixedWidth(74);
        line->addWidget(name, 0, Qt::AlignTop);
        line->addWidget(
            Kit::label(value, Brand::font(12), Brand::body, content, QStringLiteral("detailValueLabel")), 1);
        rows->addLayout(line);
    };
    addRow(QStringLiteral("SOURCE"), record.source);
    if (record.subject) addRow(QStringLiteral("SUBJECT"), *record.subject);
    if (record.grade) addRow(QStringLiteral("GRADE"), *record.grade);
    if (record.teacher) addRow(QStringLiteral("TEACHER"), *record.teacher);
    if (record.dueAt) addRow(QStringLiteral("DUE"), toolsDateLabel(*record.dueAt));
    column->addLayout(rows);
    // There is no button at all for a link that openableURL() turns down, so m_openURL is given
    // only http and https targets.
    if (const auto url = openableURL(record.url)) {
        auto* open = new QPushButton(QStringLiteral("Open in source"), content);
        open->setObjectName(QStringLiteral("openInSourceButton"));
        BrandPrimaryButtonStyle::shared().apply(open);
        const QUrl target = *url;
        connect(open, &QPushButton::clicked, this, [this, target] { m_openURL(target); });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    return content;
}

// Brings the sheet in line with the selection: the old sheet goes first, then a new one comes if a
// record is selected. Choosing another record while one is open thus does not leave two showing.
void NativeInboxPage::renderSheet() {
    if (m_sheet) {
        m_sheet->hide();
        // This can run inside a signal of the sheet itself, from its Close button or
        // dismissedByUser. Deleting at once would destroy the sender in the middle of its signal;
        // deleteLater() waits for the event loop.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    const auto& selected = m_model.selected();
    if (!selected) return;
    m_sheet = new NativeSheet(recordDetail(*selected), this);
    connect(m_sheet, &NativeSheet::dismissedByUser, this, [this] { m_model.clearSelection(); });
    m_sheet->show();
}
