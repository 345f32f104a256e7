/*
 * Turns a PDF's bytes into a PDF with text layers on pages that lack extractable text. The same
 * bytes are opened twice, as a qpdf model to inspect and change and as a renderer to read text and
 * draw. Pages to recognise get a slot, and dpis, images, found and pageProgress are all indexed by
 * it. Worker threads claim slots and fill found while the calling thread reports progress; after
 * they have joined, the layers are applied and the document written. addTextLayers skips the
 * recognition and enters at that last step with results the caller already has.
 */
#include "kits/vellumokit/ocr/PDFTextRecognizer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/BoundedStreamData.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/ocr/LineCrew.h"
#include "kits/vellumokit/ocr/PDFTextLayer.h"
#include "kits/vellumokit/ocr/PageImageResolution.h"
#include "kits/vellumokit/ocr/SmartOCR.h"
#include "kits/vellumokit/render/FullPageImage.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"

namespace vellumokit {

namespace {

// Shared state of one document's recognition. The workers record each page's
// progress; the calling thread alone reports the overall fraction, so reports
// arrive in order and outside every lock.
struct Run {
    const PDFTextRecognizer::Options& options;
    const PDFTextRecognizer::Cancelled& cancelled;
    // Latches: once true, isCancelled answers from it and no longer asks the caller's callback.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> pageProgress;  // 0..100 per page to recognise
    // Guarded by mutex together with pageProgress and workersDone. It marks progress not yet
    // reported, so several page updates may end up in a single report.
    bool dirty = false;
    std::size_t workersDone = 0;
    // Stays null when lines are not shared; PageDelegate hands it on to the recogniser as it is.
    LineCrew* crew = nullptr;

    // Runs on the workers as well as on the calling thread, so the caller's callback must bear
    // being called from several threads at once.
    bool isCancelled() {
        if (!stop.load() && cancelled && cancelled()) stop.store(true);
        return stop.load();
    }
    void pageAt(std::size_t slot, double value) {
        {
            std::lock_guard lock(mutex);
            // A page's value may rise but not fall, which keeps the overall fraction from going
            // backwards. Late or repeated values end here without waking the reporter.
            if (value <= pageProgress[slot]) return;
            pageProgress[slot] = value;
            dirty = true;
        }
        // One wake-up is enough, because the calling thread alone waits on this condition.
        changed.notify_one();
    }
    void workerDone() {
        {
            std::lock_guard lock(mutex);
            ++workersDone;
        }
        changed.notify_one();
    }
    // The caller must hold mutex, and there must be at least one page or this divides by zero.
    // Four pages at 100, 50, 0 and 0 give 150 / 400 = 0.375.
    double fractionLocked() const {
        double sum = 0;
        for (double p : pageProgress) sum += p;
        return sum / (100.0 * static_cast<double>(pageProgress.size()));
    }
};

// The answers of one page's recognition.
class PageDelegate : public SmartOCRDelegate {
public:
    PageDelegate(Run& run, std::size_t slot) : run_(run), slot_(slot) {}
    bool shouldPerformBest() override { return run_.options.visionBest; }
    bool shouldPerformLanguageCorrection() override { return run_.options.visionLanguageCorrection; }
    std::optional<std::string> language() override { return run_.options.visionLanguage; }
    bool isCancelledOCR() override { return run_.isCancelled(); }
    // The value goes into the slot unscaled, so it has to be on the 0 to 100 scale that
    // fractionLocked divides by.
    void progressOCRWithProgress(double progress, int) override { run_.pageAt(slot_, progress); }
    LineCrew* lineCrew() override { return run_.crew; }

private:
    Run& run_;
    std::size_t slot_;
};

// Writes the layers of the recognised pages (todo[slot] found[slot]) and the
// document. Throws what qpdf throws.
std::optional<QByteArray> layeredDocument(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages,
                                          const std::vector<int>& todo,
                                          const std::vector<std::optional<SmartFoundPage>>& found,
                                          PDFTextRecognizer::Report& counts, PDFTextRecognizer::Report* report,
                                          std::string* error) {
    // Each slot adds to either recognised or failed. A failure on one page leaves the others to go
    // on, and the page stays in the document without a new layer.
    for (std::size_t slot = 0; slot < todo.size(); ++slot) {
        if (!found[slot]) {
            ++counts.failed;
            continue;
        }
        std::string why;
        if (PDFTextLayer::apply(pages[static_cast<std::size_t>(todo[slot])], *found[slot], &why)) {
            ++counts.recognised;
        } else {
            ++counts.failed;
            keshkit::KeshLog::sharedObject().warning("#ocr Text layer of page " + std::to_string(todo[slot] + 1) +
                                                     " not written: " + why);
        }
    }
    // Filled before the early return and before writing, so the caller has the counts even when no
    // document comes back.
    if (report != nullptr) *report = counts;
    if (counts.recognised == 0) {
        if (error != nullptr) *error = "no page could be recognised";
        return std::nullopt;
    }
    // Streams that are already compressed, the page images above all, are
    // copied as they are: decoding and compressing them again would cost
    // more than the layers, change nothing, and inflate any bomb.
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    BoundedStreamData::prepareForWriting(pdf, writer);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // QByteArray copies the bytes here, so the result does not depend on the writer's buffer,
    // which goes away with this function.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

}  // namespace

std::optional<QByteArray> PDFTextRecognizer::recognize(const QByteArray& pdfData, const Options& options,
                                                       const Progress& progress, const Cancelled& cancelled,
                                                       Report* report, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<QByteArray> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    Report counts;
    try {
        auto bytes = std::make_shared<const QByteArray>(pdfData);
        qpdfsupport::Opened opened = qpdfsupport::open(bytes, "document for text recognition");
        if (!opened.pdf) return fail(opened.error.empty() ? "the PDF cannot be read" : opened.error);
        QPDF& pdf = *opened.pdf;
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        counts.pages = static_cast<int>(pages.size());

        std::unique_ptr<PDFPageRenderer> renderer = PDFPageRenderer::fromData(pdfData);
        // Page indices are used for both the qpdf model and the renderer, so the two must agree on
        // the number of pages; otherwise a layer could land on the wrong page.
        if (!renderer || renderer->pageCount() != counts.pages) return fail("the PDF cannot be rendered");

        // A page counts as having text when a reader can extract some from it;
        // such pages, ours of an earlier run included, are left alone.
        std::vector<int> todo;
        for (int i = 0; i < counts.pages; ++i) {
            // Trimming makes a page whose text is nothing but white space count as one without
            // text.
            if (renderer->text(i).trimmed().isEmpty()) {
                todo.push_back(i);
            } else {
                ++counts.withText;
            }
        }
        // Set early, so a cancelled run still reports the page total and the pages with text, with
        // recognised and failed at 0.
        if (report != nullptr) *report = counts;
        // Leaving here also guarantees that Run has at least one page to divide by.
        if (todo.empty()) {
            if (progress) progress(1.0);
            return pdfData;
        }

        // Read from the qpdf model here, on the calling thread: it is not for
        // the workers to share.
        std::vector<double> dpis;
        dpis.reserve(todo.size());
        for (const int index : todo) {
            const double wanted = options.dpi ? *options.dpi
                                              : PageImageResolution::renderDpi(pages[static_cast<std::size_t>(index)]);
            // An unknown page size becomes an invalid QSizeF, for which withinLimits returns the
            // wanted dpi unchanged.
            dpis.push_back(PageImageResolution::forRecognition(
                wanted, renderer->pagePointSize(index).value_or(QSizeF()), index + 1));
        }

        // A scanner's page is its image: where the render would be that image
        // at its own size, the workers decode it themselves, all at once,
        // instead of queueing at the render gate one page after the other.
        std::vector<std::optional<FullPageImage>> images(todo.size());
        for (std::size_t slot = 0; slot < todo.size(); ++slot) {
            auto image = FullPageImage::of(pages[static_cast<std::size_t>(todo[slot])]);
            const auto points = renderer->pagePointSize(todo[slot]);
            if (!image || !points) continue;
            // The same rounding as in PageImageResolution::withinLimits. A page of 595 x 842
            // points at 300 dpi gives 2479.17 x 3508.33, so 2479 x 3508 pixels; an image 2480
            // pixels wide does not match and the page is rendered instead.
            const QSize rendered(static_cast<int>(std::max(1.0, std::round(points->width() * dpis[slot] / 72.0))),
                                 static_cast<int>(std::max(1.0, std::round(points->height() * dpis[slot] / 72.0))));
            if (image->pixels() == rendered) images[slot] = std::move(image);
        }
        std::mutex documentMutex;  // the workers take the images' bytes from the model one at a time

        Run run{options, cancelled};
        run.pageProgress.assign(todo.size(), 0.0);
        std::vector<std::optional<SmartFoundPage>> found(todo.size());
        std::atomic<std::size_t> next{0};
        // The accurate mode shares each page's text lines among the threads,
        // so a document of fewer pages than threads still uses them all.
        const bool sharesLines = !options.useVision || options.visionBest;
        // A concurrency of 0 or less becomes 1. With 8 threads asked for and 3 pages to do, shared
        // lines keep all 8, while otherwise 3 are started.
        const std::size_t threads = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, options.concurrency)),
                                                            1, sharesLines ? SIZE_MAX : todo.size());
        LineCrew crew(threads);
        if (sharesLines) run.crew = &crew;
        auto worker = [&] {
            bool recognisedPage = false;
            // The atomic increment gives a slot to one worker alone, which is why images[slot] and
            // found[slot] need no lock.
            for (std::size_t slot = next++; slot < todo.size() && !run.isCancelled(); slot = next++) {
                recognisedPage = true;
                const int index = todo[slot];
                std::optional<QImage> image;
                if (images[slot]) {
                    std::optional<FullPageImage::Encoded> encoded;
                    {
                        // The lock covers reading the encoded bytes from the shared model;
                        // decoding happens after it is released, so pages can decode in parallel.
                        std::lock_guard lock(documentMutex);
                        encoded = images[slot]->read();
                    }
                    if (encoded) image = FullPageImage::decode(*encoded, dpis[slot]);
                }
                // Also the fallback when the image's bytes could not be read or decoded.
                if (!image) image = renderer->render(index, dpis[slot]);
                if (!image) {
                    keshkit::KeshLog::sharedObject().warning("#ocr Page " + std::to_string(index + 1) +
                                                             " could not be rendered for recognition");
                    // A page that failed still counts as finished, or the overall fraction would
                    // stop short of 1. Its empty found entry is what layeredDocument counts as
                    // failed.
                    run.pageAt(slot, 100);
                    continue;
                }
                SmartOCR ocr;
                ocr.ocrLanguages = options.ocrLanguages;
                ocr.useVision = options.useVision;
                PageDelegate delegate(run, slot);
                found[slot] = ocr.recognize(*image, &delegate);
                // Checked before the warning, so that a page interrupted by cancellation is not
                // logged as one that could not be recognised.
                if (run.isCancelled()) break;
                if (!found[slot]) {
                    keshkit::KeshLog::sharedObject().warning("#ocr Page " + std::to_string(index + 1) +
                                                             " could not be recognised");
                }
                run.pageAt(slot, 100);
            }
            // A thread that got no page loads its engine while the others lay
            // out theirs, then reads their lines.
            crew.retire([&] {
                if (recognisedPage || !sharesLines || run.isCancelled()) return;
                SmartOCR ocr;
                ocr.ocrLanguages = options.ocrLanguages;
                ocr.useVision = options.useVision;
                // This thread has no page, so slot 0 stands in; progress sent through this
                // delegate would count towards the first page to recognise.
                PageDelegate delegate(run, 0);
                if (auto engine = ocr.engineOptions(&delegate)) TesseractRecognizer::prepare(*engine);
            });
        };
        {
            // The jthreads join when this block ends, also when the progress callback throws. Run,
            // crew and found are declared outside it and so outlive the workers, and found is read
            // after the last of them has finished.
            std::vector<std::jthread> pool;
            for (std::size_t t = 0; t < threads; ++t) {
                pool.emplace_back([&] {
                    worker();
                    run.workerDone();
                });
            }
            // Starts below 0 so that a fraction of 0 is still reported, as when a run is cancelled
            // before a page has advanced.
            double reported = -1;
            std::unique_lock lock(run.mutex);
            for (;;) {
                // Both flags change under the mutex and are tested before waiting, so a
                // notification sent earlier is not lost.
                run.changed.wait(lock, [&] { return run.dirty || run.workersDone == threads; });
                // Read under the same lock as the fraction. Workers record their pages before they
                // count themselves done, so the last pass sees the final progress and reports it
                // before leaving the loop.
                const bool done = run.workersDone == threads;
                const double fraction = run.fractionLocked();
                run.dirty = false;
                // The callback runs unlocked, so a slow one does not hold up workers in pageAt.
                lock.unlock();
                if (progress && fraction > reported) {
                    reported = fraction;
                    progress(fraction);
                }
                if (done) break;
                lock.lock();
            }
        }
        // Asks the callback once more unless already stopped, so a cancellation that arrives after
        // the last page still discards the result.
        if (run.isCancelled()) return fail("cancelled");

        return layeredDocument(pdf, pages, todo, found, counts, report, error);
    } catch (const std::exception& problem) {
        // layeredDocument counts into this same object, so the report shows how far it got before
        // the exception.
        if (report != nullptr) *report = counts;
        return fail(std::string("the PDF cannot be written: ") + problem.what());
    }
}

std::optional<QByteArray> PDFTextRecognizer::addTextLayers(const QByteArray& pdfData,
                                                           const std::vector<std::optional<SmartFoundPage>>& results,
                                                           Report* report, std::string* error) {
    Report counts;
    try {
        auto bytes = std::make_shared<const QByteArray>(pdfData);
        qpdfsupport::Opened opened = qpdfsupport::open(bytes, "document for text layers");
        if (!opened.pdf) {
            if (error != nullptr) *error = opened.error.empty() ? "the PDF cannot be read" : opened.error;
            return std::nullopt;
        }
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*opened.pdf).getAllPages();
        counts.pages = static_cast<int>(pages.size());
        std::vector<int> todo;
        std::vector<std::optional<SmartFoundPage>> found;
        // Results beyond the last page are ignored, and pages beyond the last result get no layer.
        for (std::size_t i = 0; i < results.size() && i < pages.size(); ++i) {
            if (!results[i]) continue;
            todo.push_back(static_cast<int>(i));
            found.push_back(results[i]);
        }
        return layeredDocument(*opened.pdf, pages, todo, found, counts, report, error);
    } catch (const std::exception& problem) {
        if (report != nullptr) *report = counts;
        if (error != nullptr) *error = std::string("the PDF cannot be written: ") + problem.what();
        return std::nullopt;
    }
}

}  // namespace vellumokit
