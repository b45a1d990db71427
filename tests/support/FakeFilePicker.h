#pragma once

#include "platform/FilePicker.h"
#include "platform/Services.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorosignal.h>

#include <deque>
#include <memory>
#include <optional>

namespace testsupport {

class PickerGate : public QObject {
    Q_OBJECT
signals:
    void released();
};

// Answers each "open a file" request with the next queued answer (nothing when none is left)
// and counts the requests. A held picker keeps its answer until released, as a dialog the
// student has not closed yet.
class FakeFilePicker final : public platform::FilePicker {
public:
    void answer(std::optional<QString> path) {
        m_answers.push_back(path ? QStringList{*path} : QStringList{});
    }
    // The files of one multiple choice, in the dialog's order; an empty list cancels.
    void answerFiles(QStringList paths) { m_answers.push_back(std::move(paths)); }
    // Answers wait until release().
    void hold() { m_held = true; }
    void release() {
        m_held = false;
        emit m_gate.released();
    }
    [[nodiscard]] bool isWaiting() const { return m_waiting > 0; }
    [[nodiscard]] int requests() const { return m_requests; }
    [[nodiscard]] const Request& lastRequest() const { return m_last; }

    QCoro::Task<std::optional<QString>> chooseFile(QWidget* parent, Request request) override {
        const QStringList files = co_await chooseFiles(parent, std::move(request));
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.first();
    }

    // A save dialog takes the next queued answer too.
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, SaveRequest request) override {
        m_lastSave = request;
        Request open;
        open.title = std::move(request.title);
        const QStringList files = co_await chooseFiles(parent, std::move(open));
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.first();
    }
    [[nodiscard]] const SaveRequest& lastSaveRequest() const { return m_lastSave; }

    QCoro::Task<QStringList> chooseFiles(QWidget*, Request request) override {
        ++m_requests;
        m_last = std::move(request);
        if (m_held) {
            ++m_waiting;
            co_await qCoro(&m_gate, &PickerGate::released);
            --m_waiting;
        }
        QStringList result;
        if (!m_answers.empty()) {
            result = std::move(m_answers.front());
            m_answers.pop_front();
        }
        co_return result;
    }

private:
    std::deque<QStringList> m_answers;
    PickerGate m_gate;
    bool m_held = false;
    int m_waiting = 0;
    int m_requests = 0;
    Request m_last;
    SaveRequest m_lastSave;
};

// Installs a picker whose next choice is `path`, as a student who picks that file.
inline void answerNextFileChoice(const QString& path) {
    auto picker = std::make_unique<FakeFilePicker>();
    picker->answer(path);
    platform::Services::instance().setFilePicker(std::move(picker));
}

}  // namespace testsupport
