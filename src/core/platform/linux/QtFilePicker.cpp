#include "platform/FilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qcorosignal.h>

namespace platform {

QString FilePicker::withBothCases(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const qsizetype open = filter.indexOf(u'(');
    const qsizetype close = filter.lastIndexOf(u')');
    const bool bracketed = open >= 0 && close > open;
    const QString patterns = bracketed ? filter.mid(open + 1, close - open - 1) : filter;
    QStringList both;
    for (const QString& item : patterns.split(u' ', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(item);
        if (!match.hasMatch() || match.capturedLength(0) != item.size()) {
            if (!both.contains(item)) both << item;
            continue;
        }
        for (const QString& variant : {QStringLiteral("*.") + match.captured(1).toLower(),
                                       QStringLiteral("*.") + match.captured(1).toUpper()}) {
            if (!both.contains(variant)) both << variant;
        }
    }
    const QString joined = both.join(u' ');
    return bracketed ? filter.left(open + 1) + joined + filter.mid(close) : joined;
}

QString FilePicker::nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        const QString pattern = QStringLiteral("*.") + extension.toLower();
        if (!patterns.contains(pattern)) patterns << pattern;
    }
    return label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QString FilePicker::startFolder(Folder folder) {
    const QString path = QStandardPaths::writableLocation(
        folder == Folder::pictures ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    return !path.isEmpty() && QDir(path).exists() ? path : QDir::homePath();
}

namespace {

// The desktop's own chooser (the portal's) where one runs; otherwise Qt's dialog, drawn with
// the application's palette and style so it matches the app.
bool portalChooserRuns() {
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) ||
           qEnvironmentVariable("QT_QPA_PLATFORMTHEME").contains(QLatin1String("portal"), Qt::CaseInsensitive);
}

// Small enough for the smallest window's screen, large enough that the places, the name and its
// size, type and date stay readable.
constexpr QSize smallestDialog(760, 460);

// Qt's dialog: the size, type and date columns as wide as what they show (Qt sizes them for short
// sample texts, which cuts "PNG image" and long dates), the name taking the rest.
void fitColumns(QFileDialog* dialog) {
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details) return;
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Carries the dialog's answer out of the dialog, so the wait ends even when the dialog is
// destroyed with its parent before anyone answers (a queued signal of a deleted dialog would
// never arrive).
class DialogAnswer : public QObject {
    Q_OBJECT
signals:
    void answered(QStringList files);
};

// The files chosen, or none when the dialog was cancelled or went away. A save dialog starts at
// `saveAs` instead of the request's folder.
QCoro::Task<QStringList> runDialog(QWidget* parent, FilePicker::Request request, QFileDialog::FileMode mode,
                                   std::optional<QString> saveAs = std::nullopt) {
    auto answer = std::make_unique<DialogAnswer>();
    const QPointer<QWidget> window = parent ? parent->window() : nullptr;
    const QPointer<QWidget> opener = window ? window->focusWidget() : nullptr;
    QPointer<QFileDialog> dialog = new QFileDialog(window, request.title);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    if (!portalChooserRuns()) {
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setPalette(QApplication::palette());
        // Names match in any case ("IMG_0001.JPG" under "*.jpg"), so each pattern is listed once.
        dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
        // The filter's name only: the list of every image type Qt reads does not fit the box.
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        fitColumns(dialog);
        const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
        const QSize room = screen ? screen->availableGeometry().size() : smallestDialog;
        dialog->setMinimumSize(smallestDialog.boundedTo(room));
        // Room for the name, size, type and date columns.
        const QSize wanted = window ? QSize(qMax(860, window->width() * 3 / 4), qMax(560, window->height() * 3 / 4))
                                    : QSize(900, 600);
        dialog->resize(wanted.boundedTo(room).expandedTo(dialog->minimumSize()));
    }
    dialog->setFileMode(mode);
    if (saveAs) {
        // Replacing an existing file is confirmed in the dialog itself.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        const QFileInfo suggested(*saveAs);
        dialog->setDirectory(suggested.absolutePath());
        dialog->selectFile(suggested.fileName());
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setDirectory(FilePicker::startFolder(request.startIn));
    }
    if (!request.nameFilters.isEmpty()) {
        QStringList filters = request.nameFilters;
        // The desktop's chooser matches its patterns as written: it gets both cases (it shows
        // the filter's name, not its patterns).
        if (portalChooserRuns()) {
            for (QString& filter : filters) filter = FilePicker::withBothCases(filter);
        }
        dialog->setNameFilters(filters);
    }
    dialog->setWindowModality(Qt::WindowModal);
    DialogAnswer* sink = answer.get();
    QObject::connect(dialog.data(), &QDialog::finished, sink, [sink, dialog](int result) {
        QStringList files;
        if (result == QDialog::Accepted && dialog) files = dialog->selectedFiles();
        emit sink->answered(files);
    });
    QObject::connect(dialog.data(), &QObject::destroyed, sink, [sink] { emit sink->answered({}); });
    auto waiting = qCoro(sink, &DialogAnswer::answered);
    dialog->open();
    QStringList files = co_await std::move(waiting);
    if (dialog) dialog->deleteLater();
    // A path typed into the file-name field opens the field's completion list, and Return accepts
    // the dialog with the list still open. While a popup is open Qt drops the news that the
    // window manager has made a window active: the window would get the keys but never be active
    // for Qt (no focus, no ring, nothing on the accessibility bus). The list belongs to the dialog
    // that is gone, so it goes now, before the window manager hands the window back.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) popup->hide();
    }
    if (window && window->isVisible()) {
        if (opener && opener->window() == window && opener->isVisible() && opener->isEnabled())
            opener->setFocus(Qt::OtherFocusReason);
        // Some window managers leave no window active once a modal dialog closes, while keys
        // still reach the window.
        window->raise();
        window->activateWindow();
    }
    co_return files;
}

class QtFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> chooseFile(QWidget* parent, Request request) override {
        const QStringList files = co_await runDialog(parent, std::move(request), QFileDialog::ExistingFile);
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.first();
    }

    QCoro::Task<QStringList> chooseFiles(QWidget* parent, Request request) override {
        co_return co_await runDialog(parent, std::move(request), QFileDialog::ExistingFiles);
    }

    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, SaveRequest request) override {
        Request dialog;
        dialog.title = std::move(request.title);
        const QStringList files = co_await runDialog(parent, std::move(dialog), QFileDialog::AnyFile,
                                                     std::move(request.suggestedPath));
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.first();
    }
};

}  // namespace

std::unique_ptr<FilePicker> makeQtFilePicker() {
    return std::make_unique<QtFilePicker>();
}

}  // namespace platform

#include "QtFilePicker.moc"
