/*
 * Saves a sign-in's token before restarting the watcher, turning a KeyStoreError into a logged
 * false result.
 */
#include "app/SignedInSession.h"

#include "appcore/KeyStore.h"
#include "common/LogCategories.h"
#include "school/SchoolWatcherService.h"

bool keepSignedInSession(const QString& token) {
    try {
        KeyStore::saveSessionToken(token);
    } catch (const KeyStoreError&) {
        qCWarning(common::lcApp) << "the signed-in session could not be saved to the keyring";
        return false;
    }
    // The call is passed no token, so the save must come first.
    SchoolWatcherService::shared().restartWithCurrentSession();
    return true;
}
