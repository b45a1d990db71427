#pragma once

#include <QString>

// The two ways the web shell classes a host. A missing host (the empty string) is in neither.
namespace ShellHosts {

// Hosts whose pages the navigation policy keeps in the web view: the service domain and its
// subdomains, the public website, this computer, and preview deployments.
[[nodiscard]] bool isInternal(const QString& host);

// Hosts whose pop-ups open in a window of the shell and that may use the microphone: the
// service domain and its subdomains, and this computer. Preview deployments are not trusted.
[[nodiscard]] bool isTrusted(const QString& host);

}  // namespace ShellHosts
