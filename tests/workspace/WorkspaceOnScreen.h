#pragma once

#include "app/NativeStudentFeaturesView.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include "FocusWhenShown.h"
#include "Wait.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// The workspace in a real window on an X server with a window manager.
namespace workspacetest {

// The shown child of `root` named `name`; null when none shows.
inline QWidget* visibleChild(QWidget* root, const char* name) {
    for (QWidget* found : root->findChildren<QWidget*>(QString::fromLatin1(name))) {
        if (found->isVisible()) return found;
    }
    return nullptr;
}

// The workspace on `tab` at `size`, active for the window manager, once a control named `ready`
// shows.
inline std::unique_ptr<NativeStudentFeaturesView> showOnScreen(NativeWorkspaceNavigation& navigation,
                                                               NativeWorkspaceTab tab, QSize size,
                                                               const char* ready) {
    navigation.setSelection(tab);
    navigation.setShowing(true);
    auto view = std::make_unique<NativeStudentFeaturesView>(navigation, NativeStudentFeaturesCallbacks{});
    view->resize(size.expandedTo(view->minimumSize()));
    view->show();
    EXPECT_TRUE(testsupport::x11::activateWindowAndWait(quint32(view->winId())));
    EXPECT_TRUE(testsupport::waitUntil([&] { return visibleChild(view.get(), ready) != nullptr; })) << ready;
    testsupport::settle();
    return view;
}

// Gives the focus to the control named `name` once it shows enabled, and presses Space on it.
// Use with ASSERT_NO_FATAL_FAILURE.
inline void pressWithSpace(QWidget* root, const char* name) {
    QWidget* control = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        control = visibleChild(root, name);
        return control && control->isEnabled();
    })) << name;
    ASSERT_TRUE(testsupport::focusWhenShown(control));
    QTest::keyClick(control, Qt::Key_Space);
}

}  // namespace workspacetest
