/*
 * Builds page-kit widgets one at a time, gives them a real size and checks what a student would
 * see or click: geometry, label text, painted pixels and callback counts. layOut shows a widget
 * and processes pending events, which has to come before geometry, visibility or clicks are read.
 * Child widgets are then found by object name, so those names are part of what the tests hold
 * fixed. The Back test also sends a click through a NativeWorkspaceNavigation and reads the
 * resulting tab, history and query from it.
 */
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// A missing label gives a marker text instead of a null dereference, so a failed comparison tells
// an absent label from an empty one.
QString textOf(const QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Lays a widget out at a given width, as a page column would.
void layOut(QWidget* widget, int width) {
    // A widget whose height does not depend on its width answers -1 to heightForWidth, so the size
    // hint supplies the height for those.
    widget->resize(width, widget->heightForWidth(width) > 0 ? widget->heightForWidth(width)
                                                            : widget->sizeHint().height());
    widget->show();
    // Showing only queues part of the layout and paint work. Running the queue here lets callers
    // read sizes straight after the call.
    QCoreApplication::processEvents();
}

TEST(NativePageKit, PanelBorderIsDrawnOverUnpaddedContent) {
    auto* content = new QWidget;
    Brand::fillBackground(content, QColor(200, 0, 0));
    content->setMinimumSize(60, 40);
    std::unique_ptr<NativePanel> panel(nativePanel(content));
    panel->resize(60, 40);
    layOut(panel.get(), 60);
    // The coordinates below are image pixels; they match widget coordinates at a device pixel
    // ratio of 1.
    const QImage image = panel->grab().toImage();
    // Mid-edge pixels are the hairline, not the red content under them; the centre is content.
    const QColor edge = image.pixelColor(30, 0);
    // The content has red 200 and green 0, so content showing at the edge fails on whichever
    // channel is more than 12 away from the hairline.
    EXPECT_NEAR(edge.red(), Brand::hairline.red(), 12);
    EXPECT_NEAR(edge.green(), Brand::hairline.green(), 12);
    // This comparison is exact: the border may not tint the middle of the content.
    EXPECT_EQ(image.pixelColor(30, 20), QColor(200, 0, 0));
}

TEST(NativePageKit, EmptyFieldsStillTakeTheirLine) {
    // The subtitle here and the caption below are null strings. Their labels must still exist and
    // take height, so that rows with and without text line up.
    NativePageHeading heading(QStringLiteral("To-do"), QString());
    NativeMetric metric(QStringLiteral("4"), QString());
    layOut(&heading, 400);
    layOut(&metric, 200);
    for (auto* label : {heading.findChild<QLabel*>(QStringLiteral("headingSubtitleLabel")),
                        metric.findChild<QLabel*>(QStringLiteral("metricCaptionLabel"))}) {
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_GT(label->height(), 0);
    }
    EXPECT_EQ(textOf(&heading, "headingTitleLabel"), QStringLiteral("To-do"));
    EXPECT_EQ(textOf(&metric, "metricValueLabel"), QStringLiteral("4"));
}

TEST(NativePageKit, CardsCallTheirActionOncePerClick) {
    int retries = 0;
    int actions = 0;
    // The callbacks hold references to the counters, which are declared before the widgets and so
    // outlive them.
    NativeMessagePanel message(QStringLiteral("Could not load"), QString(), [&] { ++retries; });
    NativeEmptyState empty(QStringLiteral("Nothing yet"), QStringLiteral("Add one."), QString(),
                           [&] { ++actions; });
    layOut(&message, 400);
    layOut(&empty, 400);

    auto* retry = message.findChild<QPushButton*>(QStringLiteral("tryAgainButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    QTest::mouseClick(retry, Qt::LeftButton);
    QTest::mouseClick(retry, Qt::LeftButton);
    // Two clicks must give exactly 2. A doubled connection would give 4, and a button that went
    // dead after its first use would give 1.
    EXPECT_EQ(retries, 2);

    // The action shows even with an empty caption.
    auto* act = empty.findChild<QPushButton*>(QStringLiteral("emptyStateActionButton"));
    ASSERT_NE(act, nullptr);
    EXPECT_TRUE(act->isVisible());
    EXPECT_TRUE(act->isEnabled());
    QTest::mouseClick(act, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
}

TEST(NativePageKit, LongMessageWrapsAndTheCardGrows) {
    // The sentence has 29 characters with its trailing space, so the text is 870 characters long
    // and needs more lines at 300 pixels than at 900.
    const QString longText = QStringLiteral("A sentence that keeps going. ").repeated(30);
    NativeTodayNotice notice(QStringLiteral("Day secured"), longText);
    const int wide = notice.heightForWidth(900);
    const int narrow = notice.heightForWidth(300);
    EXPECT_GT(narrow, wide);
    // The label keeps the whole text; wrapping may not shorten it.
    EXPECT_EQ(textOf(&notice, "noticeMessageLabel"), longText);
}

TEST(NativePageKit, ColumnStaysAtTheLeadingEdgeAndScrollsOnlyVertically) {
    ToolsPage page;
    page.addRow(new ToolsHeading(QStringLiteral("CAS"), std::nullopt, std::nullopt, page.column()));
    page.resize(1400, 600);
    page.show();
    QCoreApplication::processEvents();
    // With 32 pixels on either side, 1400 would leave 1336 for the column, so this width proves
    // the 1040 limit. The x of 32 below shows that the spare room goes to the far side instead of
    // centring the column.
    EXPECT_EQ(page.column()->width(), 1040);
    EXPECT_EQ(page.column()->mapTo(&page, QPoint(0, 0)).x(), 32);
    EXPECT_EQ(page.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    page.resize(700, 600);
    QCoreApplication::processEvents();
    // Below the limit the column follows the viewport less 2 × 32. The viewport is measured
    // instead of the page because a vertical scroll bar may take part of the 700.
    EXPECT_EQ(page.column()->width(), page.viewport()->width() - 64);
}

// The kit's check box shows on the black ground when off as well as on.
TEST(NativePageKit, ACheckBoxShowsItsBoxOffAndOn) {
    QWidget stage;
    Brand::fillBackground(&stage, Brand::ground);
    auto* box = new QCheckBox(QStringLiteral("Question timer"), &stage);
    Kit::styleCheckBox(box);
    box->adjustSize();
    // Eight extra pixels with the box moved to (4, 4) leave a margin of 4 on every side, which the
    // scan below starts from.
    stage.resize(box->size() + QSize(8, 8));
    box->move(4, 4);
    stage.show();
    // Takes a new picture on each call, so the same lambda serves both the unchecked and the
    // checked state. It returns the lightest pixel of an 18-pixel strip, starting from black.
    const auto boxPixels = [&] {
        const QImage image = stage.grab().toImage();
        // The indicator sits at the leading edge, before the caption.
        QColor lightest = Qt::black;
        for (int y = 4; y < 4 + box->height(); ++y)
            for (int x = 4; x < 4 + 18; ++x)
                if (image.pixelColor(x, y).lightness() > lightest.lightness()) lightest = image.pixelColor(x, y);
        return lightest;
    };
    EXPECT_GT(boxPixels().lightness(), 90) << "the unchecked box is not visible";
    box->setChecked(true);
    EXPECT_GT(boxPixels().green(), 200) << "the checked box is not in the accent";
}

TEST(ToolsPageKit, BackGoesToItsFixedTabAndClearsTheQuery) {
    struct Case {
        const char* name;
        NativeWorkspaceTab selected;
        NativeWorkspaceTab back;
        QList<NativeWorkspaceTab> history;
    };
    // From toolsCAS, Back to study leaves toolsCAS in the history. From study, Back to study
    // leaves the history empty.
    const Case cases[] = {
        {"another tab pushes the one left",
         NativeWorkspaceTab::toolsCAS,
         NativeWorkspaceTab::study,
         {NativeWorkspaceTab::toolsCAS}},
        {"the tab already shown pushes nothing", NativeWorkspaceTab::study, NativeWorkspaceTab::study, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own navigation, so history from one cannot reach the next.
        NativeWorkspaceNavigation nav;
        nav.setSelection(c.selected);
        // A query is put in place first; otherwise finding it empty after the click would prove
        // nothing.
        nav.setRouteQuery({{QStringLiteral("contextId"), QStringLiteral("c1")}});
        ToolsHeading heading(QStringLiteral("CAS"), QStringLiteral("Log"), c.back, nav);
        layOut(&heading, 600);
        auto* back = heading.findChild<QPushButton*>(QStringLiteral("backButton"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->accessibleName(), QStringLiteral("Back"));
        EXPECT_EQ(back->size(), QSize(34, 34));
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(nav.selection(), c.back);
        EXPECT_EQ(nav.history(), c.history);
        EXPECT_TRUE(nav.routeQuery().isEmpty());
        EXPECT_TRUE(nav.isShowing());
    }
}

TEST(ToolsPageKit, OptionalPartsShowOnlyWhenGiven) {
    NativeWorkspaceNavigation nav;
    ToolsHeading bare(QStringLiteral("Inbox"), std::nullopt, std::nullopt, nav);
    EXPECT_EQ(bare.findChild<QPushButton*>(), nullptr);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("toolsSubtitleLabel")), nullptr);
    // A null QString is still a given subtitle and gets its label; std::nullopt is what leaves the
    // label out.
    ToolsHeading emptySubtitle(QStringLiteral("Inbox"), QString(), std::nullopt, nav);
    EXPECT_NE(emptySubtitle.findChild<QLabel*>(QStringLiteral("toolsSubtitleLabel")), nullptr);

    int calls = 0;
    const auto hasButton = [](const ToolsState& state) {
        return state.findChild<QPushButton*>(QStringLiteral("stateActionButton")) != nullptr;
    };
    // A button needs both a caption and an action. This state has the caption alone and the next
    // one the action alone, and neither may show a button that does nothing.
    EXPECT_FALSE(hasButton(ToolsState(QStringLiteral("Empty"), QStringLiteral("b"), QStringLiteral("Add"))));
    EXPECT_FALSE(
        hasButton(ToolsState(QStringLiteral("Empty"), QStringLiteral("b"), std::nullopt, [&] { ++calls; })));
    ToolsState both(QStringLiteral("Empty"), QStringLiteral("b"), QStringLiteral("Add"), [&] { ++calls; });
    ASSERT_TRUE(hasButton(both));
    layOut(&both, 400);
    QTest::mouseClick(both.findChild<QPushButton*>(QStringLiteral("stateActionButton")), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
}

TEST(ToolsPageKit, LoadingShowsFourStillCardsTheFirstTaller) {
    ToolsLoading loading;
    layOut(&loading, 500);
    EXPECT_EQ(loading.accessibleName(), QStringLiteral("Loading"));
    // The order of the list matters: the first entry must be the tall card, and the checks below
    // index into it.
    const auto cards = loading.findChildren<QWidget*>(QStringLiteral("skeletonCard"));
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[0]->height(), 120);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(cards[i]->height(), 72);
        EXPECT_EQ(cards[i]->width(), 500);
    }
    // The first card is the brighter one.
    const QImage image = loading.grab().toImage();
    // (250, 60) is the middle of the first card, 500 wide and 120 high. At y 170 the sample falls
    // in the second card, 72 high, as long as the gap between them is at most 50.
    EXPECT_GT(image.pixelColor(250, 60).lightness(), image.pixelColor(250, 170).lightness());
}

}  // namespace
