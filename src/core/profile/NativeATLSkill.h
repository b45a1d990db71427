#pragma once

#include "service/NativeProfileWorkspace.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

// The approaches-to-learning skills of the profile, in display order.
enum class NativeATLSkill { thinking, communication, research, selfManagement, social };

namespace NativeATLSkills {

[[nodiscard]] const std::array<NativeATLSkill, 5>& allCases();
// "Thinking Skills", "Self-Management Skills", …
[[nodiscard]] QString rawValue(NativeATLSkill skill);
// Exact match of a raw value only.
[[nodiscard]] std::optional<NativeATLSkill> fromRawValue(const QString& raw);

}  // namespace NativeATLSkills

// The skill an assessment criterion exercises, from its name; none for most language-only
// criteria. Nothing maps to `social`.
[[nodiscard]] std::optional<NativeATLSkill> nativeATLSkill(const QString& criterionName);

// A 0…4 estimate per skill from reviewed work; always all five skills. A negative criterion
// score can push a skill below 0.
[[nodiscard]] std::map<NativeATLSkill, double> nativeATLScores(
    const std::vector<NativeProfileReview>& reviews);

// "Unaware", "Aware", "Working", "Practitioner" or "Expert".
[[nodiscard]] QString nativeATLLevel(double score);
