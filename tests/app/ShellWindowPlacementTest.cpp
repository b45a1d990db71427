// Where the shell window first opens, for the screens students have: its own size where it fits,
// otherwise within the screen's available area, never below its minimum.
#include "app/ShellWindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellWindowPlacement, TheFirstWindowFitsTheScreensAvailableArea) {
    const QMargins frame(1, 30, 1, 1);
    const struct {
        const char* screen;
        QRect available;
        QSize expected;
    } rows[] = {
        {"full HD", QRect(0, 0, 1920, 1080), QSize(1160, 760)},
        {"1366 x 768 with a 32 px top panel", QRect(0, 32, 1366, 736), QSize(1160, 705)},
        {"1366 x 768 with a bottom panel", QRect(0, 0, 1366, 728), QSize(1160, 697)},
        {"1280 x 720 beside a left dock", QRect(70, 0, 1210, 720), QSize(1160, 689)},
        {"smaller than the minimum", QRect(0, 0, 800, 540), QSize(820, 560)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.screen);
        const QRect client = ShellWindowPlacement::clientGeometry(row.available, frame);
        EXPECT_EQ(client.size(), row.expected);
        const QRect framed = client.marginsAdded(frame);
        if (row.available.width() >= 822 && row.available.height() >= 591) {
            EXPECT_TRUE(row.available.contains(framed))
                << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
        } else {
            // Too small: the minimum holds and the window starts at the area's corner.
            EXPECT_EQ(framed.topLeft(), row.available.topLeft());
        }
    }
    // Where it fits, the usual place: 80 points in from the corner.
    EXPECT_EQ(ShellWindowPlacement::clientGeometry(QRect(0, 0, 1920, 1080), frame).topLeft(), QPoint(81, 110));
}

}  // namespace
