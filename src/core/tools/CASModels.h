#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// The three strands of the CAS requirement.
enum class CASStrand { creativity, activity, service };

namespace cas {

// In the order the pages lay out their choices.
inline constexpr std::array<CASStrand, 3> allStrands{CASStrand::creativity, CASStrand::activity,
                                                     CASStrand::service};

[[nodiscard]] QString rawValue(CASStrand strand);
// Nothing for any other string.
[[nodiscard]] std::optional<CASStrand> strandFromRawValue(const QString& raw);
// The raw value with its first letter capitalised, as the pages show it.
[[nodiscard]] QString label(const QString& raw);

}  // namespace cas

// One sustained project. Dates stay the service's strings.
struct CASProject {
    QString id;
    QString title;
    std::vector<QString> strands;
    QString stage;
    QString start_date;
    // Present, even when it does not parse, means the project has ended.
    std::optional<QString> end_date;
    std::optional<QString> collaborators;
    std::optional<QString> outcome;
    std::optional<QString> description;

    [[nodiscard]] static CASProject decode(const common::JsonReader& json);
};

struct CASProjectsEnvelope {
    std::vector<CASProject> projects;
    [[nodiscard]] static CASProjectsEnvelope decode(const common::JsonReader& json);
};

// One logged experience, as the service answers its creation.
struct CASExperience {
    QString id;
    QString title;
    QString strand;
    std::vector<qint64> learning_outcomes;
    QString start_date;
    QString status;
    std::optional<QString> description;

    [[nodiscard]] static CASExperience decode(const common::JsonReader& json);
};

struct CASExperienceEnvelope {
    CASExperience experience;
    [[nodiscard]] static CASExperienceEnvelope decode(const common::JsonReader& json);
};

// Suggested learning-outcome numbers and why.
struct CASSuggestion {
    std::vector<qint64> suggested;
    QString rationale;
    [[nodiscard]] static CASSuggestion decode(const common::JsonReader& json);
};
