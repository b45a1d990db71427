#pragma once

namespace TutorlensOverlayApp {

// Creates the application, runs the launch sequence and the event loop until the app quits.
int run(int argc, char** argv);

}  // namespace TutorlensOverlayApp
