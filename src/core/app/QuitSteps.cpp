/*
 * Runs the registered steps one after another under one shared time limit. run() starts runSteps()
 * without awaiting it, then waits for allFinished or the limit. The two share a Run, held by
 * shared_ptr so that a step left behind can still read it after this object is gone.
 */
#include "app/QuitSteps.h"
#include "common/LogCategories.h"

#include <qcorosignal.h>

#include <QDebug>
#include <QPointer>

struct QuitSteps::Run {
    bool finished = false;
    bool expired = false;  // the time limit passed: no further step starts
};

QuitSteps::QuitSteps(QObject* parent) : QObject(parent) {}

QuitSteps::~QuitSteps() {
    // A step left behind at the time limit must not start the next one later.
    if (m_run) m_run->expired = true;
}

void QuitSteps::add(QString name, Step step) {
    m_steps.append({std::move(name), std::move(step)});
}

QStringList QuitSteps::names() const {
    QStringList names;
    for (const auto& step : m_steps) names << step.first;
    return names;
}

// The list is taken by value: the coroutine keeps its own callables alive while a step is
// suspended.
QCoro::Task<void> QuitSteps::runSteps(QList<std::pair<QString, Step>> steps, std::shared_ptr<Run> run,
                                      QObject* context) {
    QPointer<QObject> owner(context);
    for (auto& [name, step] : steps) {
        // Expiry does not interrupt the step in progress; it stops the next one.
        if (run->expired) co_return;
        try {
            co_await step();
        } catch (const std::exception& error) {
            qCWarning(common::lcApp).noquote() << "quit step" << name << "failed:" << error.what();
        } catch (...) {
            qCWarning(common::lcApp).noquote() << "quit step" << name << "failed";
        }
    }
    run->finished = true;
    if (owner) emit static_cast<QuitSteps*>(owner.data())->allFinished();
}

QCoro::Task<void> QuitSteps::run() {
    if (m_started) co_return;
    m_started = true;
    m_run = std::make_shared<Run>();
    std::shared_ptr<Run> run = m_run;
    QElapsedTimer clock;
    clock.start();
    // Started at once: steps that end without waiting are done before this returns.
    runSteps(m_steps, run, this);
    if (!run->finished) {
        // Time already used counts: after 300 ms, 1700 of the 2000 remain, and an overrun gives 0.
        const auto left =
            std::max(std::chrono::milliseconds(0), timeLimit - std::chrono::milliseconds(clock.elapsed()));
        (void)co_await qCoro(this, &QuitSteps::allFinished, left);
        if (!run->finished) {
            run->expired = true;
            qCWarning(common::lcApp).noquote()
                << "quit steps still running after" << timeLimit.count() << "ms; quitting anyway";
        }
    }
}
