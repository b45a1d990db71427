#include "platform/FilePicker.h"

#include <QFileDialog>
#include <QPointer>

#include <qcorosignal.h>

namespace platform {

namespace {

// Carries the dialog's answer out of the dialog, so the wait ends even when the dialog is
// destroyed with its parent before anyone answers (a queued signal of a deleted dialog would
// never arrive).
class DialogAnswer : public QObject {
    Q_OBJECT
signals:
    void answered(QStringList files);
};

// The files chosen, or none when the dialog was cancelled or went away.
QCoro::Task<QStringList> runDialog(QWidget* parent, FilePicker::Request request, QFileDialog::FileMode mode) {
    auto answer = std::make_unique<DialogAnswer>();
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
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
};

}  // namespace

std::unique_ptr<FilePicker> makeQtFilePicker() {
    return std::make_unique<QtFilePicker>();
}

}  // namespace platform

#include "QtFilePicker.moc"
