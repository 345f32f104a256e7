#pragma once

#include <QImage>
#include <QRectF>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/pdf/PDFDocument.h"

namespace platform {

// A page the PDF view wants drawn.
struct PDFRenderRequest {
    int pageIndex = -1;
    std::shared_ptr<const PDFPage> page;
    std::uint64_t identity = 0;
    double scale = 0;  // device pixels per point
    QRectF clip;       // displayed points; empty for the whole page
};

// The PDF view's render thread: renders the wanted list front to back. The
// list is replaced as a whole, so pages scrolled past are dropped before they
// start; a render under way finishes. Results go to `deliver` on the render
// thread, which posts them to the main thread.
class PDFRenderWorker {
public:
    using Deliver = std::function<void(PDFRenderRequest request, std::optional<QImage> image)>;
    using Hook = std::function<void(int pageIndex, std::uint64_t identity, double scale)>;

    explicit PDFRenderWorker(Deliver deliver);
    // Waits for a render under way.
    ~PDFRenderWorker();
    PDFRenderWorker(const PDFRenderWorker&) = delete;
    PDFRenderWorker& operator=(const PDFRenderWorker&) = delete;

    void setWanted(std::vector<PDFRenderRequest> wanted);
    std::vector<int> wantedPages() const;
    void setHook(Hook hook);

    // True while a request of that identity and scale whose clip covers
    // `needed` (empty: the whole page) is rendering, or its result has not yet
    // been taken on the main thread; asking again would render it twice.
    bool isPending(std::uint64_t identity, double scale, const QRectF& needed) const;
    // The main thread has handled a delivered result.
    void taken(const PDFRenderRequest& request);

private:
    struct Key {
        std::uint64_t identity;
        std::int64_t scale;
        QRectF clip;
    };
    static Key keyOf(const PDFRenderRequest& request);
    void run();

    Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PDFRenderRequest> wanted_;
    std::optional<Key> rendering_;
    std::vector<Key> delivered_;
    Hook hook_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform
