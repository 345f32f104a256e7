#pragma once

#include <QStringList>

namespace vellumo {

// What one start of the program asks for: the addresses to open, in the
// order given (files as absolute file URLs, other addresses as written), and
// whether to serve the clipboard as a new document. An empty request is a
// reopen.
struct LaunchRequest {
    bool service = false;
    QStringList addresses;

    bool isEmpty() const { return !service && addresses.isEmpty(); }
    bool operator==(const LaunchRequest&) const = default;
};

}  // namespace vellumo
