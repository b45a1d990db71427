#pragma once

#include <QString>

#include <array>
#include <optional>

// The model provider of the coaching tips; the hosted Orvanta service is the only one.
enum class LLMProvider { hosted };

namespace LLMProviders {

inline constexpr std::array<LLMProvider, 1> allCases{LLMProvider::hosted};

[[nodiscard]] QString rawValue(LLMProvider provider);
[[nodiscard]] QString description(LLMProvider provider);
[[nodiscard]] std::optional<LLMProvider> fromRawValue(const QString& raw);

}  // namespace LLMProviders
