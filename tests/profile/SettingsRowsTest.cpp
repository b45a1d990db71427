/*
 * Checks the two kinds of settings row with real clicks, and the symbols that the pages draw. A
 * toggle row tells its handler about a flip by the user but not about a value set in code; a link
 * row runs its action wherever it is clicked. The symbol tests look up names and draw them, so
 * they need the icon theme at hand.
 */
#include "profile/NativeSettingsRows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace {

TEST(SettingsRows, OnlyTheUsersFlipCallsTheHandlerAndItSeesTheNewValue) {
    std::vector<std::pair<bool, bool>> calls;  // the value passed, the value the row showed then
    // The handler reads the row through this pointer, which is null until the row exists, so the
    // handler must not run during construction.
    NativeSettingsToggleRow* row = nullptr;
    NativeSettingsToggleRow toggle(QStringLiteral("School updates"), QStringLiteral("Off"),
                                   QStringLiteral("bell"),
                                   [&](bool on) { calls.emplace_back(on, row->value()); });
    row = &toggle;
    toggle.resize(400, 60);
    toggle.show();

    // If setting a value called the handler, each answer shown by the page would come back as a
    // new flip.
    toggle.setValue(true);  // the page, after an answer
    toggle.setValue(false);
    EXPECT_TRUE(calls.empty());

    QTest::mouseClick(toggle.toggle(), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 1u);
    // The second true shows that the row already holds the new value when its handler runs.
    EXPECT_EQ(calls[0], std::make_pair(true, true));

    // Clicks beside the switch do nothing; a disabled switch ignores clicks.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(100, 30));
    toggle.setSwitchDisabled(true);
    QTest::mouseClick(toggle.toggle(), Qt::LeftButton);
    // Still the one call from the first click, and the value below stays on.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(toggle.value());
}

TEST(SettingsRows, ALinkRowRunsItsActionOnceFromAnywhereOnIt) {
    int runs = 0;
    NativeSettingsLinkRow row(QStringLiteral("Reminders"), QStringLiteral("Create and review reminders"),
                              QStringLiteral("bell"), [&] { ++runs; });
    row.resize(500, row.sizeHint().height());
    row.show();
    const int middle = row.height() / 2;
    const auto* title = row.findChild<QLabel*>(QStringLiteral("titleLabel"));
    ASSERT_TRUE(title);
    // Near the left edge, on the title, further along and 16 pixels from the right edge: four
    // clicks must give exactly four runs, so none is lost or counted twice.
    for (const QPoint at : {QPoint(20, middle), title->geometry().center(), QPoint(300, middle),
                            QPoint(row.width() - 16, middle)}) {
        QTest::mouseClick(&row, Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(runs, 4);
}

}  // namespace

#include "brand/Symbols.h"

namespace {

TEST(SettingsRows, EverySymbolThePagesUseComesFromTheIconTheme) {
    for (const char* symbol : {"chevron.left",
                               "chevron.right",
                               "person.crop.circle",
                               "laptopcomputer.and.iphone",
                               "slider.horizontal.3",
                               "bell",
                               "antenna.radiowaves.left.and.right",
                               "hand.raised",
                               "chart.bar.xaxis",
                               "questionmark.circle",
                               "chart.line.uptrend.xyaxis",
                               "calendar.badge.clock",
                               "building.columns",
                               "desktopcomputer",
                               "calendar",
                               "person.fill",
                               "checkmark.square.fill",
                               "square",
                               "plus",
                               "minus"}) {
        // A null pixmap means that nothing was found to draw; the symbol's name is printed to tell
        // which one failed.
        EXPECT_FALSE(Symbols::pixmap(QString::fromLatin1(symbol), 15, Qt::red).isNull()) << symbol;
    }
}

// A symbol reads as what it means: a chat bubble for chat, a question mark for "why", an
// outgoing arrow for sharing, a record dot while recording; never a letter or a lifebuoy.
TEST(SettingsRows, SymbolsShowWhatTheyMean) {
    const struct {
        const char* symbol;
        const char* themeName;
    } rows[] = {{"message", "chat-message-new-symbolic"},
                {"questionmark.circle", "dialog-question-symbolic"},
                {"square.and.arrow.up", "send-to-symbolic"},
                {"waveform.circle.fill", "media-record-symbolic"}};
    // The name alone is not enough: a symbol could map to the right name and still have no icon,
    // so it is drawn as well.
    for (const auto& row : rows) {
        EXPECT_EQ(Symbols::themeName(QString::fromLatin1(row.symbol)), QString::fromLatin1(row.themeName));
        EXPECT_FALSE(Symbols::pixmap(QString::fromLatin1(row.symbol), 54, Qt::red).isNull()) << row.symbol;
    }
}

}  // namespace
