// A fresh start of the app's key store in a process of its own: prints the session it reads at
// start ("signed in" or "signed out").
#include "appcore/KeyStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool signedIn = KeyStore::loadSessionToken().has_value();
    std::puts(signedIn ? "signed in" : "signed out");
    return 0;
}
