#pragma once

#include <QString>

#include <qcorotask.h>

#include <memory>
#include <utility>

template <typename T>
class QPromise;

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

// Returns once the name is free; the caller then holds it with a Turn. The place in the line is
// taken when this is called, not when it is awaited.
[[nodiscard]] QCoro::Task<void> take(QString name);

// A change of the store (a save, an import) from its arrival to the end of its scope: a later
// `afterChanges` waits for it.
class Change {
public:
    Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    ~Change();

private:
    std::shared_ptr<QPromise<void>> m_done;
};

// Returns once every Change that exists when this is called has ended.
[[nodiscard]] QCoro::Task<void> afterChanges();

}  // namespace KeyQueue
