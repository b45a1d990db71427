/*
 * Turns a provider into its raw and display texts; the way back searches allCases, so a provider
 * left out of that array is not recognised.
 */
#include "appcore/LLMProvider.h"

namespace LLMProviders {

QString rawValue(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::hosted:
            return QStringLiteral("hosted");
    }
    return {};
}

QString description(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::hosted:
            return QStringLiteral("Orvanta hosted");
    }
    return {};
}

std::optional<LLMProvider> fromRawValue(const QString& raw) {
    for (LLMProvider provider : allCases) {
        // The match is exact and case-sensitive: "Hosted" gives nullopt.
        if (rawValue(provider) == raw) return provider;
    }
    return std::nullopt;
}

}  // namespace LLMProviders
