#pragma once

#include "service/NativeMissionPreferences.h"

#include <QString>

#include <optional>
#include <vector>

// The 26 IB subjects the profile and preference pages know, in their display order. Built
// in; never fetched.
[[nodiscard]] const std::vector<NativeSelectableSubject>& nativeSubjectCatalog();

// The label of the entry whose id equals `id` exactly (case-sensitive).
[[nodiscard]] std::optional<QString> subjectCatalogLabel(const QString& id);
