#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// What the app does on its way out, while its event loop still turns: each step is awaited
// before the next starts, so a request a step sends really leaves (a status report, a token
// revocation). All of them together get `timeLimit`; a step still running then is left
// behind and the steps after it do not start.
//
// A subsystem adds its step once, at start-up, through AppDelegate::quitSteps():
//     delegate.quitSteps().add(QStringLiteral("dispatch"), []() -> QCoro::Task<void> {
//         co_await DispatchModeService::shared().stop();
//     });
// Steps run in the order they were added. A step that throws counts as finished.
class QuitSteps : public QObject {
    Q_OBJECT
public:
    using Step = std::function<QCoro::Task<void>()>;
    static constexpr std::chrono::milliseconds timeLimit{2000};

    explicit QuitSteps(QObject* parent = nullptr);
    ~QuitSteps() override;

    void add(QString name, Step step);
    [[nodiscard]] QStringList names() const;

    // Runs the steps, once per process: a second call returns at once. Ends when the last step
    // has ended or the time limit has passed, whichever comes first.
    QCoro::Task<void> run();
    [[nodiscard]] bool hasRun() const { return m_started; }

signals:
    void allFinished();

private:
    struct Run;
    static QCoro::Task<void> runSteps(QList<std::pair<QString, Step>> steps, std::shared_ptr<Run> run,
                                      QObject* context);

    QList<std::pair<QString, Step>> m_steps;
    std::shared_ptr<Run> m_run;
    bool m_started = false;
};
