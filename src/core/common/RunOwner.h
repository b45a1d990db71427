#pragma once

#include <QString>

#include <optional>

namespace common {

// Whose are the temporary entries the app leaves when it ends in the middle of something (a
// conversion's folders, a half-written file)? Their names carry the tag of the run that made
// them, and each run holds a lock on its tag's file in the private temporary folder for as long
// as it lives: the kernel drops the lock however the process ends, a crash and a kill included,
// and a second running instance holds its own. A later start removes what ended runs left.
class RunOwner {
public:
    // This run's tag, 16 lower-case hexadecimal digits; its lock is taken on first use.
    [[nodiscard]] static QString tag();
    // "<prefix>-<tag>-", the start of the names this run makes for `prefix`.
    [[nodiscard]] static QString namePrefix(const QString& prefix);
    // The tag in a name that starts with "<prefix>-<tag>-"; nothing for any other name.
    [[nodiscard]] static std::optional<QString> tagIn(const QString& name, const QString& prefix);
    // Whether the run of `tag` has ended: its lock is free, or it has none.
    [[nodiscard]] static bool hasEnded(const QString& tag);
    // Whether an entry called `name`, made for `prefix`, is a leftover: made by a run that has
    // ended, or untagged (made before names carried their run).
    [[nodiscard]] static bool isLeftover(const QString& name, const QString& prefix);
    // Drops the lock files of runs that have ended.
    static void forgetEndedRuns();
};

}  // namespace common
