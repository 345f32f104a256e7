#pragma once

// qpdf helpers shared by the document types; not part of the kit's interface.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <vector>

#include "kits/vellumokit/document/ZedodAZAAnnotation.h"
#include "kits/vellumokit/document/ZedodAZAPageMeta.h"

namespace vellumokit::qpdfsupport {

inline constexpr const char* kPieceKey = "/VellumoKit";
inline constexpr const char* kImageName = "/VkImage";

struct Opened {
    std::shared_ptr<QPDF> pdf;
    std::string error;   // why it cannot be used; empty when it can
    bool repaired = false;
    std::string firstWarning;
};
// Opens a complete PDF held in `bytes` (kept alive by the caller for as long
// as the QPDF lives). Refuses files that need a password and files without a
// page. Never throws.
Opened open(const std::shared_ptr<const QByteArray>& bytes, const char* description);
// A fresh QPDF on the bytes for copying pages out of them: stream data is
// copied at once, so the QPDF and the bytes may go away after the copy.
std::shared_ptr<QPDF> openForCopy(const std::shared_ptr<const QByteArray>& bytes);

QRectF rectOf(QPDFObjectHandle array);
int normalizedRotation(long long degrees);
int rotationOf(QPDFPageObjectHelper page);
std::vector<ZedodAZAAnnotation> annotationsOf(QPDFPageObjectHelper page);
// Shows the page's content stream any text (Tj, TJ, ', ")?
bool showsText(QPDFPageObjectHelper page);
// The same question of decoded content, asked of qpdf's own content parser
// alone (what showsText falls back on); unparsable content shows none.
bool parserFindsText(const std::string& content);

// The page's stored meta JSON, when it carries ours.
std::optional<nlohmann::json> storedJson(QPDFObjectHandle page);
// Writes our /PieceInfo entry and the page's /LastModified.
void writeStoredJson(QPDF& pdf, QPDFObjectHandle page, const nlohmann::json& json);
// The image a page made by the manager draws, when it has one.
std::optional<QPDFObjectHandle> pageImage(QPDFObjectHandle page);

// Sets /Producer (when not empty) in the document's Info, and /ModDate when
// `modified` or when there is none.
void stampInfo(QPDF& pdf, const std::string& producer, bool modified);
// Writes the whole QPDF. Throws what qpdf throws.
QByteArray write(QPDF& pdf, bool linearize);

// A complete one-page PDF that draws the image over a page of `pointSize`.
// Photos are stored as JPEG, other images with Flate (see the manager).
// Throws on failure.
QByteArray makeImagePagePDF(const QImage& image, QSizeF pointSize);
// Decodes /VkImage of the page; a null image when that fails.
QImage decodePageImage(const QByteArray& pdf, int pageIndex);

// Copies page `pageIndex` of `from` (opened with openForCopy) into `into` at the
// end of its page list, turned by `extraRotation`; returns the new page.
QPDFObjectHandle copyPage(QPDF& into, QPDF& from, int pageIndex, int extraRotation);
// The same for a page object of another QPDF.
QPDFObjectHandle copyPageObject(QPDF& into, QPDFObjectHandle page, int extraRotation);

}  // namespace vellumokit::qpdfsupport

namespace vellumokit {
class PageTextCheck;
}

namespace vellumokit::qpdfsupport {

// A fresh page identifier: 16 hexadecimal digits.
std::string newPageId();

struct ReadPage {
    std::shared_ptr<const ZedodAZAPage> page;
    ZedodAZAPageMeta meta;  // with `page` set for a PDF page, `image` for an image page
    bool imagePage = false;
    bool storedMetaUsed = false;  // false: the meta is new and still has to be written
};
// The page object and meta of page `index` of a model whose pages render from
// `source` at `sourceIndex` (turned by `extraRotation`). The stored meta is
// used when the page carries one (its id only when `keepStoredId`); else the
// meta gets a fresh id and pageFlag tells whether the page shows text (asked
// of `texts` when given).
ReadPage readPage(QPDFObjectHandle page, const ZedodAZAPage::RenderSource& source, bool keepStoredId,
                  std::uint64_t identity, PageTextCheck* texts = nullptr);
// The same for a page whose meta is already known.
std::shared_ptr<const ZedodAZAPage> makePageObject(QPDFObjectHandle page, const ZedodAZAPage::RenderSource& source,
                                                   const std::string& id, bool imagePage, std::uint64_t identity);

}  // namespace vellumokit::qpdfsupport
