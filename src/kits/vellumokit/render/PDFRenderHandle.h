#pragma once

#include <QByteArray>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace vellumokit {

class PDFPageRenderer;

// A renderer on one complete PDF that qpdf wrote, loaded when a page first
// needs it and shared by the pages that render from those bytes: all pages of
// a committed document use one, so a 1,000-page file is loaded into QtPdf
// once, not once per page. It goes with the last page holding it (the
// snapshot). Handles made `evictable` (a page's own one-page PDF) join a small
// process-wide list of recently used ones; beyond it the least recently used
// drops its renderer and loads it again when asked. Any thread.
class PDFRenderHandle : public std::enable_shared_from_this<PDFRenderHandle> {
public:
    // Loaded renderers kept for evictable handles.
    static constexpr std::size_t kRecentLimit = 32;

    // `pdf` must be bytes qpdf wrote (QtPdf never sees bytes as read).
    static std::shared_ptr<PDFRenderHandle> make(std::shared_ptr<const QByteArray> pdf, bool evictable);
    ~PDFRenderHandle();
    PDFRenderHandle(const PDFRenderHandle&) = delete;
    PDFRenderHandle& operator=(const PDFRenderHandle&) = delete;

    const std::shared_ptr<const QByteArray>& pdf() const { return pdf_; }
    // The renderer, loaded on first use; none when QtPdf cannot read the bytes
    // (tried once, logged by the renderer). Renders need no lock of the handle:
    // the shared pointer keeps the renderer while a render runs.
    std::shared_ptr<const PDFPageRenderer> renderer();
    // Whether a renderer is loaded now (tests).
    bool isLoaded() const;
    // How many times QtPdf loaded these bytes (tests).
    int loadCount() const;

private:
    PDFRenderHandle(std::shared_ptr<const QByteArray> pdf, bool evictable);
    void touch();
    void unload();

    const std::shared_ptr<const QByteArray> pdf_;
    const bool evictable_;
    mutable std::mutex mutex_;
    std::shared_ptr<const PDFPageRenderer> loaded_;
    bool failed_ = false;
    int loads_ = 0;
    // Guarded by the recently-used list's mutex.
    bool listed_ = false;
    std::list<std::weak_ptr<PDFRenderHandle>>::iterator place_;
};

}  // namespace vellumokit
