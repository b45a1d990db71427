#pragma once

#include <QString>

#include <qcorotask.h>

#include <utility>

// Work under one name runs one after another: each waits for the one before. Main thread only.
namespace KeyQueue {

// Holds the name from the end of `take` to the end of its scope.
class Turn {
public:
    explicit Turn(QString name) : m_name(std::move(name)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

private:
    QString m_name;
};

// Returns once the name is free; the caller then holds it with a Turn.
[[nodiscard]] QCoro::Task<void> take(QString name);

}  // namespace KeyQueue
