#pragma once

#include "platform/FilePicker.h"

#include <QString>

#include <deque>
#include <optional>

namespace testsupport {

// Answers each "open a file" request with the next queued answer (nothing when none is left)
// and counts the requests.
class FakeFilePicker final : public platform::FilePicker {
public:
    void answer(std::optional<QString> path) { m_answers.push_back(std::move(path)); }
    [[nodiscard]] int requests() const { return m_requests; }
    [[nodiscard]] const Request& lastRequest() const { return m_last; }

    QCoro::Task<std::optional<QString>> chooseFile(QWidget*, Request request) override {
        ++m_requests;
        m_last = std::move(request);
        std::optional<QString> result;
        if (!m_answers.empty()) {
            result = std::move(m_answers.front());
            m_answers.pop_front();
        }
        co_return result;
    }

private:
    std::deque<std::optional<QString>> m_answers;
    int m_requests = 0;
    Request m_last;
};

}  // namespace testsupport
