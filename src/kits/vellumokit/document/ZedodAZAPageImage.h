#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <memory>

namespace vellumokit {

// The image of an image page with its resolution. Made from a QImage (the
// caller's picture, kept as it is) or from the page of a PDF that draws it
// (decoded on demand, so a document of a hundred scans does not hold a hundred
// decoded bitmaps). Copies share their state.
class ZedodAZAPageImage {
public:
    ZedodAZAPageImage() = default;
    // The dpi is the image's dots per metre; 72 when the image has none.
    ZedodAZAPageImage(QImage image);  // NOLINT(google-explicit-constructor): a meta's image is set from a QImage
    ZedodAZAPageImage(QImage image, double dpi);
    // The image drawn by page `pageIndex` of `pdf`, a page the document manager
    // made for an image (it names its image /VkImage).
    static ZedodAZAPageImage fromPDFPage(std::shared_ptr<const QByteArray> pdf, int pageIndex, QSize pixelSize,
                                         double dpi);

    bool isNull() const;
    // The decoded image, its dots per metre set from dpi(); a null image when
    // it cannot be decoded.
    QImage image() const;
    double dpi() const;
    QSize pixelSize() const;
    // pixelSize() at dpi(), in points.
    QSizeF pointSize() const;
    // Copies of one image are the same image; two images made separately are not.
    bool isSameImage(const ZedodAZAPageImage& other) const;
    // The same image, read from another PDF that draws it (after a commit).
    ZedodAZAPageImage rebased(std::shared_ptr<const QByteArray> pdf, int pageIndex) const;

private:
    struct State;
    std::shared_ptr<const State> state_;
};

}  // namespace vellumokit
