#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A picture of one or more representations, each a QImage whose dots per
// metre carry its resolution (72 dpi when the data stores none). A TIFF has
// one representation per page; every other format one, an animated GIF, WebP
// or PNG its first frame. Images larger than Qt's image allocation limit
// (QImageReader::allocationLimit()) are refused, TIFF pages included.
// Copies share their pixels; any thread.
class Image {
public:
    Image() = default;
    explicit Image(QImage representation);

    // None when the bytes are no image that can be read here; `error`, when
    // given, then says why (for a log line).
    static std::optional<Image> fromData(const QByteArray& data, QString* error = nullptr);
    static std::optional<Image> fromFile(const std::filesystem::path& path, QString* error = nullptr);

    const std::vector<QImage>& representations() const { return representations_; }
    void addRepresentation(QImage representation);
    bool isEmpty() const { return representations_.empty(); }

    // The representation's resolution in dots per inch: whole values come
    // back whole, although dots per metre are whole numbers.
    static double dpi(const QImage& representation);
    // "Image(1 representation, 300 x 200 px, 150 dpi)", for log lines.
    std::string description() const;

private:
    std::vector<QImage> representations_;
};

}  // namespace platform
