#pragma once

// Registers the school-bridge helper as the browsers' native-messaging host.
class SchoolBrowserBridgeInstaller {
public:
    static void installIfPossible();
};
