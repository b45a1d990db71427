#pragma once

class AppDelegate;
class QCoreApplication;
namespace platform {
class TerminationSignals;
}

namespace TutorlensOverlayApp {

// Routes every way of quitting (termination signals, Quit events) through the delegate's
// quit steps.
void wireQuit(QCoreApplication& app, AppDelegate& delegate, platform::TerminationSignals& terminationSignals);

// Creates the application, runs the launch sequence and the event loop until the app quits.
int run(int argc, char** argv);

}  // namespace TutorlensOverlayApp
