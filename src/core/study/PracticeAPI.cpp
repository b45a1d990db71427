/*
 * Fetches the practice options itself and hands questions and marking to the shared exam calls.
 * Failures are not caught here, so they reach whoever awaits the task.
 */
#include "study/PracticeAPI.h"

#include "service/ToolsAPI.h"

QString PracticeOption::rowText() const {
    return label + QStringLiteral(" · ") + paperLabel(paper) + QStringLiteral(" · ") + level;
}

PracticeOption PracticeOption::decode(const common::JsonReader& reader) {
    // The values fill the struct by position, so this order must match the field declarations.
    return {reader.string(QStringLiteral("subject")), reader.string(QStringLiteral("label")),
            reader.string(QStringLiteral("paper")), reader.string(QStringLiteral("level"))};
}

QCoro::Task<std::vector<PracticeOption>> PracticeAPI::options() {
    const QByteArray reply =
        co_await ToolsAPI::request(QStringLiteral("/api/native/exam/options"), "GET", std::nullopt, true);
    co_return common::JsonReader::fromDocument(reply).list<PracticeOption>(QStringLiteral("options"));
}

// The option is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<ExamQuestion> PracticeAPI::question(PracticeOption option) {
    co_return co_await examapi::question(option.subject, option.paper, option.level,
                                         ExamQuestion::CommandTerm::optional);
}

QCoro::Task<bool> PracticeAPI::grade(ExamQuestion question, qsizetype option) {
    co_return co_await examapi::gradeMultipleChoice(question, option);
}
