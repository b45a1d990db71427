#include "platform/FilePicker.h"

#include <QFileDialog>
#include <QPointer>

#include <qcorosignal.h>

namespace platform {

namespace {

class QtFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> chooseFile(QWidget* parent, Request request) override {
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
        if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.front();
    }
};

}  // namespace

std::unique_ptr<FilePicker> makeQtFilePicker() {
    return std::make_unique<QtFilePicker>();
}

}  // namespace platform
