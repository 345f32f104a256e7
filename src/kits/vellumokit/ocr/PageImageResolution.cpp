#include "kits/vellumokit/ocr/PageImageResolution.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/BoundedStreamData.h"
#include "kits/vellumokit/ocr/TesseractRecognizer.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"

namespace vellumokit {

namespace {

// Forms inside forms go this deep at most, and one page draws at most this
// many of them: enough for any real layout, and a hostile file that nests or
// repeats forms without end costs no more than that.
constexpr int kMaxFormDepth = 12;
constexpr int kMaxFormsWalked = 1000;

using DrawnImage = PageImageResolution::DrawnImage;

bool finite(const QTransform& m) {
    return std::isfinite(m.m11()) && std::isfinite(m.m12()) && std::isfinite(m.m21()) && std::isfinite(m.m22()) &&
           std::isfinite(m.dx()) && std::isfinite(m.dy());
}

// Six numbers as a PDF matrix; none when the operands are not that.
std::optional<QTransform> matrixOf(const std::vector<QPDFObjectHandle>& values) {
    if (values.size() != 6) return std::nullopt;
    double n[6];
    for (std::size_t i = 0; i < 6; ++i) {
        QPDFObjectHandle value = values[i];
        if (!value.isNumber()) return std::nullopt;
        n[i] = value.getNumericValue();
    }
    // PDF's [a b c d e f] maps a row vector just as QTransform does.
    QTransform m(n[0], n[1], n[2], n[3], n[4], n[5]);
    if (!finite(m)) return std::nullopt;
    return m;
}

int positiveInteger(QPDFObjectHandle value) {
    if (!value.isInteger()) return 0;
    const long long n = value.getIntValue();
    return n > 0 && n <= (1 << 30) ? static_cast<int>(n) : 0;
}

// What one page's walk shares between its content and its forms.
struct Walk {
    int formsWalked = 0;
    std::set<QPDFObjGen> open;  // forms on the way down to here: drawing one again is a cycle
    // The largest image of a form in the form's own space. Valid wherever the
    // form is drawn: any matrix scales every area inside by the same factor,
    // so the largest stays the largest. Kept for forms with resources of their
    // own; one that borrows its caller's may draw different images elsewhere.
    std::map<QPDFObjGen, std::optional<DrawnImage>> forms;
};

// Follows one content stream's graphics state far enough to place its images.
class ContentWalker : public QPDFObjectHandle::ParserCallbacks {
public:
    ContentWalker(Walk& walk, QPDFObjectHandle resources, int depth)
        : walk_(walk), resources_(resources), depth_(depth) {}

    const std::optional<DrawnImage>& largest() const { return largest_; }

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            saved_.push_back(ctm_);
        } else if (op == "Q") {
            // An unbalanced Q restores nothing, as readers take it.
            if (!saved_.empty()) {
                ctm_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm") {
            if (auto m = matrixOf(operands_)) ctm_ = *m * ctm_;
        } else if (op == "Do") {
            if (operands_.size() == 1 && operands_[0].isName()) draw(operands_[0].getName());
        } else if (op == "ID") {
            // The inline image's dictionary is what came since BI; its data follows.
            inlineImage();
        }
        operands_.clear();
    }
    void handleEOF() override {}

private:
    void consider(const DrawnImage& image) {
        const double area = image.area();
        if (!std::isfinite(area) || area <= 0 || image.dpi() <= 0) return;
        if (!largest_ || area > largest_->area() || (area == largest_->area() && image.dpi() > largest_->dpi())) {
            largest_ = image;
        }
    }

    void inlineImage() {
        int width = 0, height = 0;
        for (std::size_t i = 0; i + 1 < operands_.size(); i += 2) {
            if (!operands_[i].isName()) continue;
            const std::string key = operands_[i].getName();
            if (key == "/W" || key == "/Width") width = positiveInteger(operands_[i + 1]);
            if (key == "/H" || key == "/Height") height = positiveInteger(operands_[i + 1]);
        }
        if (width > 0 && height > 0) consider({QSize(width, height), ctm_});
    }

    void draw(const std::string& name) {
        if (!resources_.isDictionary()) return;
        QPDFObjectHandle xobjects = resources_.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (!xobject.isStream()) return;
        QPDFObjectHandle dict = xobject.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (!subtype.isName()) return;
        if (subtype.getName() == "/Image") {
            const int width = positiveInteger(dict.getKey("/Width"));
            const int height = positiveInteger(dict.getKey("/Height"));
            if (width > 0 && height > 0) consider({QSize(width, height), ctm_});
        } else if (subtype.getName() == "/Form") {
            drawForm(xobject);
        }
    }

    void drawForm(QPDFObjectHandle form) {
        QPDFObjectHandle own = form.getDict().getKey("/Resources");
        const bool hasOwn = own.isDictionary();
        const QPDFObjGen id = form.getObjGen();
        std::optional<DrawnImage> inner;
        if (auto known = walk_.forms.find(id); hasOwn && known != walk_.forms.end()) {
            inner = known->second;
        } else {
            if (depth_ >= kMaxFormDepth || walk_.open.count(id) != 0 || walk_.formsWalked >= kMaxFormsWalked) return;
            ++walk_.formsWalked;
            walk_.open.insert(id);
            // Older files leave a form's resources to the page that draws it.
            ContentWalker walker(walk_, hasOwn ? own : resources_, depth_ + 1);
            try {
                BoundedStreamData::parseFormContents(form, &walker);
            } catch (const std::exception&) {
                // A form that cannot be read draws nothing we could place; the rest of the page counts.
            }
            walk_.open.erase(id);
            inner = walker.largest();
            if (hasOwn) walk_.forms[id] = inner;
        }
        if (!inner) return;
        QTransform matrix;
        QPDFObjectHandle values = form.getDict().getKey("/Matrix");
        if (values.isArray()) matrix = matrixOf(values.getArrayAsVector()).value_or(QTransform());
        const QTransform placement = inner->placement * matrix * ctm_;
        if (finite(placement)) consider({inner->pixels, placement});
    }

    Walk& walk_;
    QPDFObjectHandle resources_;
    int depth_;
    QTransform ctm_;
    std::vector<QTransform> saved_;
    std::vector<QPDFObjectHandle> operands_;
    std::optional<DrawnImage> largest_;
};

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text(buffer);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool dot = text.back() == '.';
        text.pop_back();
        if (dot) break;
    }
    return text;
}

}  // namespace

double PageImageResolution::DrawnImage::area() const {
    return std::abs(placement.m11() * placement.m22() - placement.m12() * placement.m21());
}

double PageImageResolution::DrawnImage::horizontalDpi() const {
    const double inches = std::hypot(placement.m11(), placement.m12()) / 72.0;
    return inches > 0 ? pixels.width() / inches : 0;
}

double PageImageResolution::DrawnImage::verticalDpi() const {
    const double inches = std::hypot(placement.m21(), placement.m22()) / 72.0;
    return inches > 0 ? pixels.height() / inches : 0;
}

double PageImageResolution::DrawnImage::dpi() const { return std::max(horizontalDpi(), verticalDpi()); }

std::optional<PageImageResolution::DrawnImage> PageImageResolution::largestImage(QPDFPageObjectHelper page) {
    try {
        Walk walk;
        ContentWalker walker(walk, page.getAttribute("/Resources", false), 0);
        if (BoundedStreamData::parsePageContents(page, &walker) != BoundedStreamData::Status::ok) {
            return std::nullopt;
        }
        return walker.largest();
    } catch (const std::exception&) {
        // Content that cannot be parsed: the page is drawn as a page without images.
        return std::nullopt;
    }
}

double PageImageResolution::renderDpi(std::optional<double> imageDpi) {
    if (!imageDpi || !std::isfinite(*imageDpi) || *imageDpi <= 0) return kPlainPageDpi;
    return std::clamp(*imageDpi, kMinDpi, kMaxDpi);
}

double PageImageResolution::renderDpi(QPDFPageObjectHelper page) {
    const auto image = largestImage(page);
    return renderDpi(image ? std::optional<double>(image->dpi()) : std::nullopt);
}

double PageImageResolution::withinLimits(double dpi, QSizeF points, double maxPixels, double maxSide) {
    if (!std::isfinite(dpi) || dpi <= 0 || !std::isfinite(points.width()) || !std::isfinite(points.height()) ||
        points.width() <= 0 || points.height() <= 0) {
        return dpi;  // nothing to fit; the renderer gives its own reason
    }
    // The renderer's arithmetic, so the answer fits exactly what it will draw.
    auto fits = [&](double d) {
        const double width = std::max(1.0, std::round(points.width() * d / 72.0));
        const double height = std::max(1.0, std::round(points.height() * d / 72.0));
        return width * height <= maxPixels && width <= maxSide && height <= maxSide;
    };
    if (fits(dpi)) return dpi;
    const double largest = std::min(72.0 * std::sqrt(maxPixels / (points.width() * points.height())),
                                    72.0 * maxSide / std::max(points.width(), points.height()));
    // Whole dpi, rounded down, and lower still where the pixel rounding passes the limit.
    double whole = std::floor(std::min(largest, dpi));
    while (whole > 1 && !fits(whole)) whole -= 1;
    return std::max(1.0, whole);
}

double PageImageResolution::forRecognition(double dpi, QSizeF points, int pageNumber) {
    const double maxPixels =
        std::min(PDFPageRenderer::kMaxPixelCount, static_cast<double>(TesseractRecognizer::kMaxPixels));
    const double maxSide = TesseractRecognizer::kMaxSide;
    const double chosen = withinLimits(dpi, points, maxPixels, maxSide);
    if (chosen < dpi) {
        keshkit::KeshLog::sharedObject().info(
            "#ocr Page " + std::to_string(pageNumber) + " is recognised at " + number(chosen) + " dpi instead of " +
            number(dpi) + " dpi: at " + number(dpi) + " dpi its " + number(points.width()) + " x " +
            number(points.height()) + " points pass the limit of " + number(maxPixels) + " pixels (or " +
            number(maxSide) + " pixels a side)");
    } else {
        keshkit::KeshLog::sharedObject().debug("#ocr Page " + std::to_string(pageNumber) + " is rendered at " +
                                               number(chosen) + " dpi for recognition");
    }
    return chosen;
}

}  // namespace vellumokit
