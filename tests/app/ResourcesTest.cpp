#include "common/Resources.h"

#include <gtest/gtest.h>

#include <QFileInfo>

// The test executables sit in bin/ like the app, so they find resources the same way.
TEST(Resources, AreFoundBesideTheExecutable) {
    EXPECT_TRUE(QFileInfo(common::Resources::directory()).isDir())
        << common::Resources::directory().toStdString();
    EXPECT_TRUE(QFileInfo::exists(common::Resources::path(QStringLiteral("icons/orvanta.svg"))));
}
