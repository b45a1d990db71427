#pragma once

#include <QString>

// Keeps the session of a new sign-in: the token into the keyring, then the school watcher onto
// it. Every way in (a sign-in link, the web view's own sign-in) comes through here once per
// sign-in. False when the keyring refused the token; the watcher then stays as it was.
bool keepSignedInSession(const QString& token);
