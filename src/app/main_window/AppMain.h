#pragma once

namespace vellumo {

class AppDelegate;
struct LaunchRequest;

// The application's program:  vellumo [--service] [--] [FILE|URL]…
// Makes the application object, reads the arguments, hands them to a running
// instance (and ends) or becomes the instance, starts the delegate and runs
// the event loop. Exit status: 0, 1 when a running instance did not take the
// request, 2 for a wrong command line.
class AppMain {
public:
    static int run(int argc, char** argv);

    // The launch itself once the delegate exists: will-finish-launching (an
    // untitled document when the request brings nothing), the request's
    // addresses and service, then did-finish-launching from the event loop.
    static void launch(AppDelegate& delegate, const LaunchRequest& request);
};

}  // namespace vellumo
