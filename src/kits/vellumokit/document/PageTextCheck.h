#pragma once

#include <QByteArray>
#include <memory>
#include <thread>
#include <vector>

class QPDFObjectHandle;

namespace vellumokit {

// Whether the pages of a document show text (qpdfsupport::showsText), worked
// out on worker threads while the opening thread reads the page tree: that
// check decodes every page's content, the larger part of opening a long
// document after qpdf's own reading. Each worker reads the bytes with a QPDF
// of its own (qpdf objects are not thread-safe) and takes a share of the page
// tree's kids; answers are keyed by page object. The opening thread never
// waits for a worker: a page no worker has answered yet it checks itself.
class PageTextCheck {
public:
    // Starts the workers for a document of more than a few pages. `bytes`
    // must be the bytes the opening thread reads, unchanged.
    explicit PageTextCheck(std::shared_ptr<const QByteArray> bytes);
    // Stops the workers and waits for them (they let go of their QPDFs).
    ~PageTextCheck();
    PageTextCheck(const PageTextCheck&) = delete;
    PageTextCheck& operator=(const PageTextCheck&) = delete;

    // The opening thread's QPDF needed repairs, so objects might read
    // differently there: no worker's answer is used from now on.
    void distrust();
    // Whether this page of the opening thread's QPDF shows text.
    bool showsText(QPDFObjectHandle page);
    // Stops the workers without waiting for them.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::thread> workers_;
};

}  // namespace vellumokit
