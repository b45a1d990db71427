#pragma once

#include <QString>

class LLMClient {
public:
    static constexpr const char* baseURLOverrideKey = "ShellBaseURLOverride";

    // The service base URL of every client: the built-in service URL, unless the user
    // default "ShellBaseURLOverride" holds an https URL with a host (trimmed, with one
    // trailing slash dropped). Read afresh on every call.
    [[nodiscard]] static QString resolvedNativeAPIBaseURL();
};
