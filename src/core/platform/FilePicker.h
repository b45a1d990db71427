#pragma once

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace platform {

// The system's "open a file" and "save a file" dialogs. Tests install a fake that answers at once.
class FilePicker {
public:
    // Where the dialog opens: the user's XDG pictures or documents folder.
    enum class Folder { documents, pictures };
    struct Request {
        QString title;
        // Qt name filters, e.g. "Documents (*.pdf *.txt)", matched in any case; empty: any file.
        QStringList nameFilters;
        Folder startIn = Folder::documents;
    };
    struct SaveRequest {
        QString title;
        // Where the dialog starts: its folder, with its file name filled in.
        QString suggestedPath;
    };

    // A name filter for files with these extensions, each once: "Images (*.jpg *.heic)". The
    // dialog matches it in any case ("IMG_0001.JPG" and "scan.heic" alike).
    [[nodiscard]] static QString nameFilter(const QString& label, const QStringList& extensions);
    // `filter` with each of its "*.ext" patterns in lower and upper case, for a chooser that
    // matches patterns as written.
    [[nodiscard]] static QString withBothCases(const QString& filter);
    // The folder `folder` names, for this user; the home folder when it does not exist.
    [[nodiscard]] static QString startFolder(Folder folder);

    virtual ~FilePicker() = default;
    // Asks for one existing file, window-modal over `parent`'s window; the chosen path, or
    // nothing when the user cancels. Main thread only; no nested event loop.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseFile(QWidget* parent,
                                                                         Request request) = 0;
    // As chooseFile, but the user may choose several files: the paths in the dialog's order,
    // or an empty list when the user cancels.
    [[nodiscard]] virtual QCoro::Task<QStringList> chooseFiles(QWidget* parent, Request request) = 0;
    // Asks where to save a file, window-modal over `parent`'s window; the chosen path (the
    // dialog has asked before replacing a file there), or nothing when the user cancels.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent,
                                                                                 SaveRequest request) = 0;
};

// QFileDialog, opened with open() and awaited.
[[nodiscard]] std::unique_ptr<FilePicker> makeQtFilePicker();

}  // namespace platform
