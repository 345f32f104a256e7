/*
 * Holds a page image as a small handle to a state that is not changed once it is stored, so copies
 * can share it. The pixels come either from a kept QImage or from a PDF page, which is decoded
 * anew at each request; size and resolution are stored apart and need no decoding. A handle
 * without a state is the null image. A token, not the state's address, says whether two handles
 * mean the same image.
 */
#include "kits/vellumokit/document/ZedodAZAPageImage.h"

#include <atomic>
#include <cmath>

#include "kits/vellumokit/document/QpdfSupport.h"

namespace vellumokit {

struct ZedodAZAPageImage::State {
    QImage image;                          // set when made from a QImage
    std::shared_ptr<const QByteArray> pdf;  // else the page that draws it
    int pageIndex = 0;
    QSize pixelSize;
    double dpi = 72;
    std::uint64_t token = 0;  // equal for the same image read from different PDFs
};

namespace {
constexpr double kInchesPerMetre = 39.37007874015748;

std::uint64_t nextToken() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

// Dots per metre are whole numbers, so 72 dpi arrives as 72.009: keep a tenth.
double dpiOf(const QImage& image) {
    // 72 dpi is stored as 2835 dots per metre, which reads back as 72.009; times ten and rounded
    // that is 720, so 72.0. Only the horizontal value is read.
    const double dpi = std::round(image.dotsPerMeterX() / kInchesPerMetre * 10.0) / 10.0;
    return std::isfinite(dpi) && dpi >= 1 ? dpi : 72.0;
}
}  // namespace

// The image is copied here, not moved: the order of the arguments is not fixed, and a move could
// empty it before dpiOf() reads it.
ZedodAZAPageImage::ZedodAZAPageImage(QImage image) : ZedodAZAPageImage(image, dpiOf(image)) {}

ZedodAZAPageImage::ZedodAZAPageImage(QImage image, double dpi) {
    if (image.isNull()) return;
    auto state = std::make_shared<State>();
    state->pixelSize = image.size();
    // Keeping dpi finite and at least 1 lets pointSize() divide by it without a check.
    state->dpi = std::isfinite(dpi) && dpi >= 1 ? dpi : 72.0;
    state->image = std::move(image);
    state->token = nextToken();
    state_ = std::move(state);
}

ZedodAZAPageImage ZedodAZAPageImage::fromPDFPage(std::shared_ptr<const QByteArray> pdf, int pageIndex, QSize pixelSize,
                                                 double dpi) {
    ZedodAZAPageImage result;
    if (!pdf) return result;
    auto state = std::make_shared<State>();
    state->pdf = std::move(pdf);
    state->pageIndex = pageIndex;
    state->pixelSize = pixelSize;
    state->dpi = std::isfinite(dpi) && dpi >= 1 ? dpi : 72.0;
    state->token = nextToken();
    result.state_ = std::move(state);
    return result;
}

bool ZedodAZAPageImage::isNull() const { return !state_; }

bool ZedodAZAPageImage::isSameImage(const ZedodAZAPageImage& other) const {
    if (!state_ || !other.state_) return state_ == other.state_;
    // rebased() makes a new state with the old token, so comparing state pointers would call the
    // same image different.
    return state_->token == other.state_->token;
}

ZedodAZAPageImage ZedodAZAPageImage::rebased(std::shared_ptr<const QByteArray> pdf, int pageIndex) const {
    if (!state_ || !pdf) return *this;
    auto state = std::make_shared<State>(*state_);
    // The copied state may still refer to the bitmap; dropping it lets the memory go once no other
    // handle uses it.
    state->image = QImage();
    state->pdf = std::move(pdf);
    state->pageIndex = pageIndex;
    ZedodAZAPageImage result;
    result.state_ = std::move(state);
    return result;
}

QImage ZedodAZAPageImage::image() const {
    if (!state_) return {};
    QImage image = state_->pdf ? qpdfsupport::decodePageImage(*state_->pdf, state_->pageIndex) : state_->image;
    if (!image.isNull()) {
        // 300 dpi becomes 11811 dots per metre. It is set on a local copy, so the shared state
        // keeps its picture unchanged.
        const int dpm = static_cast<int>(std::lround(state_->dpi * kInchesPerMetre));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    return image;
}

double ZedodAZAPageImage::dpi() const { return state_ ? state_->dpi : 72.0; }

QSize ZedodAZAPageImage::pixelSize() const { return state_ ? state_->pixelSize : QSize(); }

QSizeF ZedodAZAPageImage::pointSize() const {
    if (!state_) return {};
    // 2480 pixels at 300 dpi are 595.2 points.
    return QSizeF(state_->pixelSize.width() * 72.0 / state_->dpi, state_->pixelSize.height() * 72.0 / state_->dpi);
}

}  // namespace vellumokit
