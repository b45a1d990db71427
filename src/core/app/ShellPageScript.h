#pragma once

#include <QPointer>
#include <QString>

#include <qcorotask.h>

class QWebEnginePage;

namespace ShellPageScript {

// Runs a script in the page's main world and returns once the page has answered, the page is
// gone, or 5 s have passed.
QCoro::Task<void> evaluate(QPointer<QWebEnginePage> page, QString script);

}  // namespace ShellPageScript
