// Text recognition of a document's pages, one task per page.
#include <QSizeF>
#include <cmath>
#include <string>

#include "app/libs/extensions/EngineChoice.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/QueueViewController.h"
#include "app/main_controller/QueueViewControllerLink.h"
#include "app/main_controller/TaskOperation.h"
#include "kits/keshkit/KeshAsync.h"
#include "kits/keshkit/TextHelpers.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/SmartOCR.h"
#include "kits/vellumokit/export/SmartPageImage.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

namespace vellumo {
namespace {

constexpr double kMinimumImageSide = 20.0;

// The size in points of the image recognised for the meta: an image page's
// at its own resolution, a PDF page's render at the render resolution (300
// dpi, or less for a page too large for that; whole dpi either way, which
// vellumokit::dpi reads back exactly from the image's dots per metre).
QSizeF pointSize(const vellumokit::ZedodAZAPageMeta& meta, const QImage& image) {
    if (meta.image && !meta.image->isNull()) return meta.image->pointSize();
    const double dpi = vellumokit::dpi(image);
    return QSizeF(image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
}

std::string describe(const QImage& image) {
    const double dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 72.0;
    return "QImage(" + std::to_string(image.width()) + " x " + std::to_string(image.height()) + " px, " +
           keshkit::decimalText(std::round(dpi * 10) / 10) + " dpi)";
}

// The default squeeze mode of the settings, when it names a known mode.
std::optional<std::string> defaultSqueezeMode() {
    const auto stored = UserDefaultsVellumo::shared().stringForKey(vellumokit::SqueezeMode);
    if (!stored) return std::nullopt;
    const auto mode = vellumokit::getSqueezeMode(*stored);
    if (!mode) return std::nullopt;
    return mode->id;
}

}  // namespace

void QueueViewController::doOCR(QObject*) {
    log().info("Manual trigger OCR");
    triggerOCR();
}

void QueueViewController::triggerOCR() {
    log().info("Schedule trigger OCR");
    keshkit::KeshAsync::async([link = link_] {
        auto controller = link->lock();
        if (!controller) return;
        // Read once: pages added later queue their own recognition.
        for (const auto& meta : controller->manager()->pageMetas()) controller->addOcrTask(meta.id);
    });
}

void QueueViewController::addOcrTask(const std::string& id) {
    log().info("Schedule OCR for page " + id);
    addTask(QStringLiteral("Text Recognition"), [link = link_, id](TaskOperation& operation) {
        if (auto controller = link->lock()) controller->recognizeText(id, operation);
    });
}

void QueueViewController::recognizeText(const std::string& pageId, TaskOperation& operation) {
    const std::int64_t index = manager_->pageIndex(pageId);
    std::optional<vellumokit::ZedodAZAPageMeta> meta;
    std::shared_ptr<const vellumokit::ZedodAZAPage> page;
    if (index != vellumokit::NotFound) {
        meta = manager_->meta(index);
        if (auto document = manager_->document()) page = document->page(static_cast<int>(index));
    }
    // The three reads may straddle a change; they count only when they agree.
    if (!meta || meta->id != pageId || !page || page->id() != pageId) {
        log().warning("Unable to get meta for " + pageId + " at " + std::to_string(index));
        return;
    }
    log().info("Handle page " + std::to_string(index) + " with " + pageId);
    if (operation.isCancelled()) return;

    // A page still drawn from PDF data is rendered here at 300 dpi (a poster
    // at the most the renderer takes); the same render becomes its image below.
    const bool pdfPage = !meta->image && meta->page;
    const int rotation = page->rotation();
    auto image = vellumokit::smartOCRImage(*meta, static_cast<int>(index) + 1);
    if (!image) {
        log().warning("Failed to get images for " + std::to_string(index));
        return;
    }
    const QSizeF size = pointSize(*meta, *image);
    if (size.width() < kMinimumImageSide || size.height() < kMinimumImageSide) {
        log().warning("Skip OCR, image is too small " + keshkit::decimalPairText(size.width(), size.height()));
        return;
    }
    if (operation.isCancelled()) return;

    vellumokit::SmartOCR ocr;
    ocr.ocrLanguages = UserDefaultsVellumo::shared().stringForKey(vellumokit::OCRLanguages);
    ocr.useVision = useVisionOCR();
    auto found = ocr.recognize(*image, &operation);
    if (operation.isCancelled()) return;
    log().info("OCR done, now insert page");
    if (!found) {
        log().warning("Failed to do OCR for " + std::to_string(index) + " " + describe(*image));
        return;
    }

    std::optional<vellumokit::ZedodAZAPageImage> pageImage;
    if (pdfPage) pageImage = vellumokit::ZedodAZAPageImage(*image);
    const auto squeezeMode = defaultSqueezeMode();
    bool turned = false;
    // Only this task's fields, on the meta as it is now: a squeeze of the
    // page meanwhile keeps its mode.
    const bool written = manager_->modifyMeta(
        pageId,
        [&](vellumokit::ZedodAZAPageMeta& current, const vellumokit::ZedodAZAPage& now) {
            turned = now.rotation() != rotation;
            if (turned) return false;
            if (pageImage && !current.image && current.page) {
                const QRectF box = current.page->mediaBox();
                const int degrees = current.page->rotation();
                current.size = degrees % 180 == 0 ? box.size() : box.size().transposed();
                current.pageFlag = false;
                current.image = *pageImage;
                current.annotations = current.page->annotations();
                current.page.reset();
                // A mode chosen for the page meanwhile stays.
                if (current.squeezeMode == meta->squeezeMode) current.squeezeMode = squeezeMode;
            }
            current.foundPage = *found;
            return true;
        },
        false);
    if (!written) {
        if (turned) {
            log().warning("Page " + pageId + " was turned while its text was recognised; the result is dropped");
        } else {
            log().warning("Unable to get meta for " + pageId + " at " + std::to_string(manager_->pageIndex(pageId)));
        }
        return;
    }
    addPendingOCRMaterializeID(pageId);
}

}  // namespace vellumo
