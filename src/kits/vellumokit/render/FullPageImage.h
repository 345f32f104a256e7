#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // qpdf 11: std::shared_ptr only
#endif

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QImage>
#include <QSize>
#include <optional>
#include <string>

namespace vellumokit {

// A page that shows nothing but one image over its whole area, as scanners'
// PDFs are made. Drawn at the image's own size, such a page is that image:
// decoding it directly gives what PDFium draws, on any thread and outside
// the process-wide render gate, for a fraction of the cost. Anything else on
// the page (other content, annotations, a rotation, masks, colour spaces
// other than DeviceGray and DeviceRGB, filters other than DCT and Flate
// without predictor) leaves the page to the renderer.
class FullPageImage {
public:
    enum class Filter { none, flate, dct };

    // The image's stored bytes, taken from the document; decoded anywhere.
    struct Encoded {
        std::string bytes;
        Filter filter = Filter::none;
        int components = 0;
        QSize pixels;
    };

    // The page's image when the page is such a page; none otherwise. Reads
    // the qpdf model, so it runs where the model may be read. Never throws.
    static std::optional<FullPageImage> of(QPDFPageObjectHelper page);

    QSize pixels() const { return pixels_; }

    // The stored bytes (a copy, nothing decoded); none when qpdf cannot read
    // them. Reads the qpdf model. Never throws.
    std::optional<Encoded> read() const;

    // The image as Format_Grayscale8 or Format_RGB888 carrying `dpi`; none
    // when the bytes are broken or decode to another size or depth.
    static std::optional<QImage> decode(const Encoded& encoded, double dpi);

private:
    mutable QPDFObjectHandle stream_;  // qpdf reads through non-const handles
    Filter filter_ = Filter::none;
    int components_ = 0;
    QSize pixels_;
};

}  // namespace vellumokit
