#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QWidget;

// What a screen reader reads on the accessibility bus (AT-SPI over D-Bus) about this process,
// for tests that run under tests/support/with-accessibility-bus.
namespace testsupport::atspi {

// The control the bus reports focused, and the window it is in.
struct Focused {
    QString name;
    QString role;          // the bus's role name: "push button", "text", ...
    QRect extents;         // on the screen
    QString windowName;    // the top-level window that holds it
    bool windowActive = false;
};

// What the bus says of one control.
struct Control {
    QString name;
    QString role;
    std::optional<QString> text;  // its text, for a control that has one (org.a11y.atspi.Text)
    bool busy = false;
    bool checked = false;
    // Whether its role is one that is checked or not (the toolkit's bridge sends no state for
    // that: the role says it, as for its own check boxes).
    [[nodiscard]] bool checkable() const {
        return role == QLatin1String("check box") || role == QLatin1String("radio button") ||
               role == QLatin1String("toggle button");
    }
};

// Whether the process runs with an accessibility bus (the wrapper's).
[[nodiscard]] bool available();

// Walks this application's tree on the bus, found through the registry as a screen reader
// finds it, and answers the control whose state says focused; nothing when none does. The main
// thread's event loop runs meanwhile: it is the one that answers the bus for this process.
// An error of the bus is a failure of the test, not a reading.
[[nodiscard]] std::optional<Focused> focused();

[[nodiscard]] std::string describe(const std::optional<Focused>& focused);

// The control focused() answers, then each one below it whose state says focused too, down to
// the last: where a reader that follows the focused state down the tree ends up. Empty when
// nothing is focused.
[[nodiscard]] std::vector<Focused> focusedChain();

// Finds `widget` in this application's tree on the bus, from the application down through the
// controls that hold it, and reads it; nothing when the tree does not hold it there (a failure
// of the test is added then).
[[nodiscard]] std::optional<Control> read(QWidget* widget);

[[nodiscard]] std::string describe(const std::optional<Control>& control);

// The names a screen reader reads below `widget`, in the order it reads them: the showing
// controls of the application's tree on the bus, depth first; nothing when the tree does not
// hold it (a failure of the test is added then).
[[nodiscard]] std::optional<QStringList> readNames(QWidget* widget);

}  // namespace testsupport::atspi
