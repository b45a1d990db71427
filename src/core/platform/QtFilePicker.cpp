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
    void answered(std::optional<QString> file);
};

class QtFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> chooseFile(QWidget* parent, Request request) override {
        auto answer = std::make_unique<DialogAnswer>();
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        dialog->setWindowModality(Qt::WindowModal);
        DialogAnswer* sink = answer.get();
        QObject::connect(dialog.data(), &QDialog::finished, sink, [sink, dialog](int result) {
            std::optional<QString> file;
            if (result == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty()) {
                file = dialog->selectedFiles().first();
            }
            emit sink->answered(file);
        });
        QObject::connect(dialog.data(), &QObject::destroyed, sink,
                         [sink] { emit sink->answered(std::nullopt); });
        auto waiting = qCoro(sink, &DialogAnswer::answered);
        dialog->open();
        std::optional<QString> file = co_await std::move(waiting);
        if (dialog) dialog->deleteLater();
        co_return file;
    }
};

}  // namespace

std::unique_ptr<FilePicker> makeQtFilePicker() {
    return std::make_unique<QtFilePicker>();
}

}  // namespace platform

#include "QtFilePicker.moc"
