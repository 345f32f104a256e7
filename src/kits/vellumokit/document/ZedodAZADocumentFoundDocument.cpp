// ZedodAZADocument::foundDocument(): the document's text for export.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <cctype>
#include <map>
#include <QStringList>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/export/SmartFoundDocument.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"

namespace vellumokit {

namespace {

// "D:YYYYMMDDHHmmSSOHH'mm'" (every part after the year optional) as ISO 8601;
// empty when the text is no such date.
std::string isoDate(std::string text) {
    // The digit run after the optional prefix is padded from the tail of a default string. For
    // "D:202403" digits is 6, so "01000000" is added and the result is 2024-03-01T00:00:00; with
    // 14 digits the added part is empty.
    if (text.rfind("D:", 0) == 0) text.erase(0, 2);
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // Each part after the four-digit year has two digits, so an odd count means a part is cut
    // short and the text is refused.
    if (digits < 4 || digits > 14 || digits % 2 != 0) return {};
    std::string full = text.substr(0, digits) + std::string("0101000000").substr(digits - 4);
    std::string iso = full.substr(0, 4) + "-" + full.substr(4, 2) + "-" + full.substr(6, 2) + "T" +
                      full.substr(8, 2) + ":" + full.substr(10, 2) + ":" + full.substr(12, 2);
    const std::string zone = text.substr(digits);
    if (zone.empty()) return iso;
    if (zone[0] == 'Z') return iso + "Z";
    if (zone[0] != '+' && zone[0] != '-') return {};
    // The zone's digits are collected and its apostrophes dropped: "+02'00'" gives 0200 and ends
    // as +02:00, while "-05" gets 00 added and ends as -05:00.
    std::string hoursMinutes;
    for (char c : zone.substr(1)) {
        if (std::isdigit(static_cast<unsigned char>(c))) hoursMinutes += c;
    }
    if (hoursMinutes.size() != 2 && hoursMinutes.size() != 4) return {};
    if (hoursMinutes.size() == 2) hoursMinutes += "00";
    return iso + zone[0] + hoursMinutes.substr(0, 2) + ":" + hoursMinutes.substr(2, 2);
}

// Fills the text fields of `into` and leaves them untouched when there are no bytes or no
// information dictionary. A failure is logged and not passed on, so the export still gets its
// pages.
void readInfo(const std::shared_ptr<const QByteArray>& bytes, SmartFoundDocument& into) {
    if (!bytes) return;
    try {
        auto pdf = qpdfsupport::openForCopy(bytes);
        QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return;
        auto text = [&](const char* key) {
            // qpdf returns a null object for a missing key, so an absent entry and one that is not
            // a string both give an empty text.
            QPDFObjectHandle value = info.getKey(key);
            return value.isString() ? value.getUTF8Value() : std::string();
        };
        into.title = text("/Title");
        into.author = text("/Author");
        into.subject = text("/Subject");
        into.keywords = text("/Keywords");
        into.creator = text("/Creator");
        into.producer = text("/Producer");
        into.creationDate = isoDate(text("/CreationDate"));
        into.modificationDate = isoDate(text("/ModDate"));
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning(std::string("Cannot read the document's information: ") +
                                                 error.what());
    }
}

// The own text of pages, each drawn from a one-page PDF that qpdf writes;
// each source PDF is opened once.
class PageTexts {
public:
    std::string textOf(const ZedodAZAPage& page) {
        const auto& source = page.renderSource();
        if (!source.pdf) return {};
        try {
            // An entry stays null when opening throws, so the next page of the same source tries
            // again.
            auto& from = sources_[source.pdf.get()];
            if (!from) from = qpdfsupport::openForCopy(source.pdf);
            QPDF into;
            into.emptyPDF();
            into.setSuppressWarnings(true);
            // The page's extra rotation is left out here: the text is read from the page as the
            // source PDF holds it.
            qpdfsupport::copyPage(into, *from, source.pageIndex, 0);
            auto renderer = PDFPageRenderer::fromData(qpdfsupport::write(into, false));
            return renderer ? renderer->text(0).toStdString() : std::string();
        } catch (const std::exception& error) {
            keshkit::KeshLog::sharedObject().warning("Cannot read the text of page " + page.id() + ": " +
                                                     error.what());
            return {};
        }
    }

private:
    // Keyed by the address of the bytes. The pages of the document own those bytes and outlive
    // this object, which is local to foundDocument().
    std::map<const QByteArray*, std::shared_ptr<QPDF>> sources_;
};

}  // namespace

SmartFoundDocument ZedodAZADocument::foundDocument() const {
    SmartFoundDocument result;
    // A snapshot with uncommitted changes has no bytes of its own; its fields
    // are those of the file its first page comes from.
    readInfo(data_ ? data_ : (pages_.empty() ? nullptr : pages_.front()->renderSource().pdf), result);
    PageTexts texts;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const ZedodAZAPage& page = *pages_[i];
        SmartFoundDocument::Page item;
        item.index = static_cast<int>(i);
        item.size = page.displaySize();
        // Recognised text wins over the page's own. An image page without it keeps an empty text
        // but still gets an item, so that item.index matches the page's position.
        if (i < metas_.size() && metas_[i]->foundPage) {
            item.foundPage = metas_[i]->foundPage;
            item.text = item.foundPage->text;
        } else if (!page.isImagePage()) {
            item.text = texts.textOf(page);
        }
        result.pages.push_back(std::move(item));
    }
    return result;
}

std::optional<QString> ZedodAZADocument::string() const {
    if (pages_.empty()) return std::nullopt;
    // The joined text is made once and kept, also when several threads ask at the same time. Pages
    // without text leave an empty line: "a", "" and "c" become "a", an empty line and "c".
    std::call_once(stringOnce_, [this] {
        QStringList texts;
        for (const auto& page : foundDocument().pages) texts << QString::fromStdString(page.text);
        string_ = texts.join(QLatin1Char('\n'));
    });
    return string_;
}

}  // namespace vellumokit
