#pragma once

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace platform {

// The system's open panel for one existing file, opened window-modal and awaited (never a
// nested event loop). Tests install a picker that answers at once.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // `nameFilters` as QFileDialog takes them ("Images (*.jpg *.png)"). The chosen file's
    // path, or nothing when the user cancels or `parent` goes away meanwhile.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseFile(QWidget* parent,
                                                                         QStringList nameFilters) = 0;
};

// QFileDialog, parented to the window that asks, so it closes with it.
[[nodiscard]] std::unique_ptr<FilePicker> makeQtFilePicker();

}  // namespace platform
