#pragma once

#include "platform/DesktopOpener.h"

#include <QString>

#include <utility>
#include <vector>

namespace testsupport {

// Records the files handed to the desktop (opened or revealed) and answers as the test says.
class FakeDesktopOpener final : public platform::DesktopOpener {
public:
    explicit FakeDesktopOpener(bool answer = true) : m_answer(answer) {}

    QCoro::Task<bool> openFile(QString path, QString mimeType) override {
        opened.emplace_back(path, mimeType);
        co_return m_answer;
    }

    void revealFile(const QString& path) override { revealed.push_back(path); }

    std::vector<std::pair<QString, QString>> opened;  // path, type
    std::vector<QString> revealed;

private:
    bool m_answer;
};

}  // namespace testsupport
