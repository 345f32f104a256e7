/*
 * Converts a PDF to PDF/A-2b by running Ghostscript in a temporary folder, then completes and
 * checks what it wrote. prepare opens the input with qpdf and takes its title, author and subject,
 * from which a PostScript definition is made and run ahead of the file. finish puts back page data
 * and texts that Ghostscript drops and tests the marks of PDF/A in the result. Last, the text that
 * can be extracted from the pages before and after is compared. A failed step ends the conversion
 * with a reason and no result.
 */
#include "kits/vellumokit/pdfa/PDFAConverter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <set>

#include "kits/keshkit/FileManager.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/MetadataText.h"
#include "kits/vellumokit/document/BoundedStreamData.h"

namespace vellumokit {
namespace {

// Copies by the buffer's size, so zero bytes in the PDF survive; no buffer gives an empty string.
std::string bufferToString(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer) return {};
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A hex string needs no escaping in PostScript, so brackets or backslashes in a title or path
// cannot end it early: "A(" becomes <4128>.
std::string hexString(const std::string& bytes) {
    return "<" + QByteArray::fromStdString(bytes).toHex().toUpper().toStdString() + ">";
}

// Accepts printable ASCII only: a tab or line break fails the test just as an accented letter
// does.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

// The carriage return is replaced after the escaping, which would otherwise escape the ampersand
// of the reference itself.
QString xmlEscaped(const std::string& utf8) {
    // A reader turns a bare carriage return into a line feed; as a reference
    // it stays what Info holds.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .toHtmlEscaped()
        .replace(QLatin1Char('\r'), QLatin1String("&#13;"));
}

struct DocumentTexts {
    std::string title;
    std::string author;
    std::string subject;
};

// Puts title, author and subject into the Info dictionary and the XMP's
// Dublin Core entries alike (PDF/A wants both to agree). True when it changed
// the output. The texts lose what XML cannot hold, in Info too, so that both
// still agree.
bool carryOverInfo(QPDF& output, const DocumentTexts& given) {
    // Cleaned in the same way as in pdfaDefinition, so texts that Ghostscript has already written
    // compare equal below.
    const DocumentTexts texts{metadataText(given.title), metadataText(given.author), metadataText(given.subject)};
    auto trailer = output.getTrailer();
    auto info = trailer.getKey("/Info");
    // A missing entry, or one that is not a string, counts as empty. A document without any of the
    // three texts therefore matches and stays untouched.
    auto current = [&](const char* key) {
        return info.isDictionary() && info.getKey(key).isString() ? info.getKey(key).getUTF8Value() : std::string();
    };
    if (current("/Title") == texts.title && current("/Author") == texts.author && current("/Subject") == texts.subject)
        return false;
    auto metadata = output.getRoot().getKey("/Metadata");
    // Without an XMP stream there is nothing for Info to agree with, so Info stays as it is.
    if (!metadata.isStream()) return false;
    if (!info.isDictionary()) {
        info = output.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    auto read = BoundedStreamData::read(metadata, qpdf_dl_generalized, BoundedStreamData::kMetadataLimit);
    if (read.status != BoundedStreamData::Status::ok) return false;
    QString xmp = QString::fromStdString(read.data);
    // New entries are inserted and not merged, so the old ones have to go first or a property
    // would stand there twice. Each name is removed in both forms, with content and self-closing;
    // the lazy match stops at the first closing tag, and the option lets it run across line
    // breaks.
    for (const char* name : {"dc:title", "dc:creator", "dc:description"}) {
        xmp.remove(QRegularExpression(QStringLiteral("<%1>.*?</%1>").arg(QLatin1String(name)),
                                      QRegularExpression::DotMatchesEverythingOption));
        xmp.remove(QRegularExpression(QStringLiteral("<%1\\s*/>").arg(QLatin1String(name))));
    }
    QString entries;
    auto set = [&](const char* key, const std::string& value) {
        // An empty text is absent on both sides: its key leaves Info, and no element is added to
        // the XMP further down.
        if (value.empty()) {
            info.removeKey(key);
        } else {
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
        }
    };
    set("/Title", texts.title);
    set("/Author", texts.author);
    set("/Subject", texts.subject);
    if (!texts.title.empty())
        entries += QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>")
                       .arg(xmlEscaped(texts.title));
    if (!texts.author.empty())
        entries += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>")
                       .arg(xmlEscaped(texts.author));
    if (!texts.subject.empty())
        entries += QStringLiteral(
                       "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:description>")
                       .arg(xmlEscaped(texts.subject));
    // Looks for a description element that already declares the dc prefix. The character before
    // the closing bracket must not be a slash, since a self-closing element has no inside to put
    // the entries in.
    static const QRegularExpression dcOpen(QStringLiteral(R"(<rdf:Description[^>]*xmlns:dc=[^>]*[^/]>)"));
    const auto match = dcOpen.match(xmp);
    if (match.hasMatch()) {
        xmp.insert(match.capturedEnd(), entries);
    } else {
        // No such element exists, so the entries get a description of their own, with the prefix
        // declared, just before the RDF block ends.
        const auto end = xmp.indexOf(QStringLiteral("</rdf:RDF>"));
        if (end < 0) return false;
        xmp.insert(end, QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:dc='http://purl.org/dc/elements/1.1/'>") +
                            entries + QStringLiteral("</rdf:Description>"));
    }
    // The new bytes are not encoded, so the old filter and its parameters must go along with the
    // old data.
    metadata.replaceStreamData(xmp.toUtf8().toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return true;
}

// The flush brings a failed buffered write, such as on a full disk, to light here; closing the
// file in the destructor would not report it.
bool writeAll(const QString& path, std::string_view data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(data.data(), static_cast<qint64>(data.size())) == static_cast<qint64>(data.size()) &&
           file.flush();
}

std::optional<std::string> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Gives seconds since the epoch in UTC, or none for a part out of range. Second 60 is let through
// for leap seconds and counts as the start of the next minute. The 30th of February 2023 becomes
// the 2nd of March.
std::optional<long long> seconds(int year, int month, int day, int hour, int minute, int second, int offsetMinutes) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    using namespace std::chrono;
    // A day past the month's end counts on into the next month, as the
    // calendar's conversion does for any valid year and month.
    const sys_days date{year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}}};
    // Local time east of Greenwich is ahead of UTC, so the offset is subtracted: 02:00 on
    // 1970-01-01 at 120 minutes gives 7200 - 7200 = 0.
    return date.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
}

std::string infoString(QPDFObjectHandle info, const char* key) {
    if (!info.isDictionary()) return {};
    auto value = info.getKey(key);
    return value.isString() ? value.getUTF8Value() : std::string();
}

// Letters and digits, case-folded: what a reader can search for.
std::map<char32_t, int> searchableCharacters(const QString& text) {
    std::map<char32_t, int> counts;
    // Going through UCS-4 counts a letter outside the basic plane once and not as two surrogates.
    // "Aa1-" gives two of "a" and one of "1".
    for (char32_t c : text.toCaseFolded().toUcs4()) {
        if (QChar::isLetterOrNumber(c)) ++counts[c];
    }
    return counts;
}

// The text of each page as QtPdf extracts it, in UTF-8; none when the file
// cannot be loaded.
std::optional<std::vector<std::string>> pageTexts(const QString& path) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None) return std::nullopt;
    std::vector<std::string> texts;
    // Pages without text get an empty entry, so that the index keeps matching the page.
    for (int i = 0; i < document.pageCount(); ++i) texts.push_back(document.getAllText(i).text().toStdString());
    return texts;
}

// The first readable candidate wins. An empty string means there is none, which convert turns into
// a failure.
std::string defaultProfile() {
    for (const char* path : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/ghostscript/srgb.icc"}) {
        if (QFileInfo(QString::fromUtf8(path)).isReadable()) return path;
    }
    return {};
}

// Of ten lines and a count of four, mid(6) keeps the last four. They are joined into one line to
// fit a log entry or an error text.
std::string lastLines(const QByteArray& output, int count) {
    QList<QByteArray> lines = output.trimmed().split('\n');
    if (lines.size() > count) lines = lines.mid(lines.size() - count);
    return lines.join(" | ").toStdString();
}

// Seconds since the epoch of a date matched by a pattern whose groups are
// year, month, day, hour, minute, second, "Z", the offset's sign, hours and
// minutes; missing parts take their first value.
std::optional<long long> matchedDateSeconds(const QRegularExpression& pattern, std::string_view text) {
    const auto match = pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed());
    if (!match.hasMatch()) return std::nullopt;
    // A group that took no part in the match captures nothing and gets its fallback, so "D:2024"
    // stands for midnight on 1 January 2024.
    auto number = [&](int group, int fallback) {
        return match.captured(group).isEmpty() ? fallback : match.captured(group).toInt();
    };
    int offset = 0;
    // Group 7, the "Z", needs no handling: the offset stays 0 for it, as for a date without any
    // zone. "-05'30'" gives -(5 * 60 + 30) = -330 minutes.
    if (!match.captured(8).isEmpty()) {
        offset = number(9, 0) * 60 + number(10, 0);
        if (match.captured(8) == QStringLiteral("-")) offset = -offset;
    }
    return seconds(number(1, 0), number(2, 1), number(3, 1), number(4, 0), number(5, 0), number(6, 0), offset);
}

}  // namespace

// "D:20240305103000+01'00'" comes out as 09:30 UTC on 5 March 2024. The pattern is anchored at
// both ends, so trailing text means none and not a partly read date.
std::optional<long long> PDFAConverter::pdfDateSeconds(std::string_view text) {
    // Ghostscript writes UTC as "Z00'00'", which readers accept as "Z".
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)(?:00'?00'?)?|([+-])(\d{2})'?(\d{2})?'?)?$)"));
    return matchedDateSeconds(pattern, text);
}

// The groups are numbered as in pdfDateSeconds, since both share matchedDateSeconds.
// "2024-03-05T10:30:00+01:00" gives the same number as its Info counterpart; fractions of a second
// are accepted and dropped.
std::optional<long long> PDFAConverter::xmpDateSeconds(std::string_view text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})(?:-(\d{2})(?:-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:(Z)|([+-])(\d{2}):(\d{2}))?)?)?)?$)"));
    return matchedDateSeconds(pattern, text);
}

// Builds the PostScript that Ghostscript runs before the input file. The marks build on each other
// and must keep their order: the profile stream is defined and filled, the output intent then
// refers to it, and the catalog at last refers to the intent.
std::string PDFAConverter::pdfaDefinition(const std::string& givenTitle, const std::string& givenAuthor,
                                          const std::string& givenSubject, const std::string& iccProfilePath) {
    const std::string title = metadataText(givenTitle);
    const std::string author = metadataText(givenAuthor);
    const std::string subject = metadataText(givenSubject);
    std::string ps = "%!\n";
    // Ghostscript drops the whole DOCINFO for PDF/A when one text is not
    // ASCII; those texts are written afterwards (see carryOverInfo).
    std::string docinfo;
    if (!title.empty() && isAscii(title)) docinfo += " /Title " + hexString(title);
    if (!author.empty() && isAscii(author)) docinfo += " /Author " + hexString(author);
    if (!subject.empty() && isAscii(subject)) docinfo += " /Subject " + hexString(subject);
    if (!docinfo.empty()) ps += "[" + docinfo + " /DOCINFO pdfmark\n";
    // The path is only given a name here; the script opens the file itself further down, which is
    // why convert has to permit reading it.
    ps += "/ICCProfile " + hexString(iccProfilePath) + " def\n";
    ps += "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark\n";
    // Declares three colour components, so the profile has to be an RGB one.
    ps += "[{icc_PDFA} << /N 3 >> /PUT pdfmark\n";
    ps += "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark\n";
    ps += "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark\n";
    ps += "[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA} "
          "/OutputConditionIdentifier " +
          hexString("sRGB") + " >> /PUT pdfmark\n";
    ps += "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark\n";
    return ps;
}

// Returns an empty string when the checks pass, otherwise the first problem found. It looks at the
// output intent, the claim of part 2 and the agreement of the dates, which is far less than a full
// PDF/A validation.
std::string PDFAConverter::checkConformance(std::string_view pdfData) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("PDF/A output", pdfData.data(), pdfData.size());
        auto root = pdf.getRoot();
        auto intents = root.getKey("/OutputIntents");
        bool intent = false;
        if (intents.isArray()) {
            for (auto& item : intents.getArrayAsVector()) {
                // The profile must be embedded as a stream; one such intent among several is
                // enough.
                if (item.isDictionary() && item.getKey("/DestOutputProfile").isStream()) intent = true;
            }
        }
        if (!intent) return "the output has no OutputIntent";
        auto metadata = root.getKey("/Metadata");
        if (!metadata.isStream()) return "the output has no XMP metadata";
        auto read = BoundedStreamData::read(metadata, qpdf_dl_generalized, BoundedStreamData::kMetadataLimit);
        if (read.status != BoundedStreamData::Status::ok) return "the output's XMP metadata cannot be read";
        const QString xmp = QString::fromStdString(read.data);
        // The claim may be written as an attribute or as an element, and both forms are accepted,
        // with white space around the number.
        static const QRegularExpression part(QStringLiteral(R"(pdfaid:part\s*(=\s*["']\s*2\s*["']|>\s*2\s*<))"));
        if (!part.match(xmp).hasMatch()) return "the XMP metadata makes no claim of PDF/A part 2";

        auto info = pdf.getTrailer().getKey("/Info");
        for (auto [infoKey, xmpName] : {std::pair{"/CreationDate", "xmp:CreateDate"},
                                        std::pair{"/ModDate", "xmp:ModifyDate"}}) {
            const std::string infoDate = infoString(info, infoKey);
            // A date that Info does not hold needs no counterpart in the XMP.
            if (infoDate.empty()) continue;
            const QString name = QString::fromLatin1(xmpName);
            const QRegularExpression element(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
            const QRegularExpression attribute(QStringLiteral("%1\\s*=\\s*[\"']([^\"']*)[\"']").arg(name));
            auto match = element.match(xmp);
            if (!match.hasMatch()) match = attribute.match(xmp);
            if (!match.hasMatch()) return std::string("the XMP metadata lacks ") + xmpName;
            const auto a = pdfDateSeconds(infoDate);
            const auto b = xmpDateSeconds(match.captured(1).toStdString());
            // Compares instants and not spellings, so "Z" and "+00:00" agree. A date that cannot
            // be read on either side counts as a mismatch.
            if (!a || !b || *a != *b) {
                return std::string("the Info ") + (infoKey + 1) + " " + infoDate + " does not match " + xmpName +
                       " " + match.captured(1).toStdString();
            }
        }
        return {};
    } catch (const std::exception& e) {
        return std::string("the output cannot be read: ") + e.what();
    }
}

// Compares letters and digits page by page as counts, so a changed reading order or spacing does
// no harm. The first page that lost too much is reported; an empty string means that none did.
// Pages that had no such characters before are passed over.
std::string PDFAConverter::checkTextKept(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        const auto wanted = searchableCharacters(QString::fromStdString(before[i]));
        if (wanted.empty()) continue;
        const auto found = searchableCharacters(QString::fromStdString(after[i]));
        long long had = 0;
        long long has = 0;
        long long kept = 0;
        for (const auto& [c, n] : wanted) {
            had += n;
            auto it = found.find(c);
            // A character counts as kept as often as both pages hold it: five before and three
            // after keep three.
            kept += it == found.end() ? 0 : std::min(n, it->second);
        }
        for (const auto& [c, n] : found) has += n;
        // The same text, give or take what extraction varies.
        if (kept * 10 >= had * 9) continue;
        // A font without a proper Unicode map reads differently once
        // Ghostscript has re-encoded it: new characters in about the old
        // number are text still there. When nearly all that is left was there
        // before, the rest of the text is lost.
        const long long fresh = has - kept;
        // Suppose 100 characters before. If 80 are left and 10 of them are old, 70 are fresh: 700
        // >= 80 and 160 >= 100, so the page passes. If 30 are left, all old, none is fresh and the
        // page fails with 30 of 100. An empty page meets this test with 0 >= 0 but fails the next
        // one.
        const bool readsDifferently = fresh * 10 >= has;
        if (readsDifferently && has * 2 >= had) continue;
        return "the text of page " + std::to_string(i + 1) + " can no longer be extracted after the conversion (" +
               std::to_string(readsDifferently ? has : kept) + " of its " + std::to_string(had) +
               " letters and digits left)";
    }
    return {};
}

std::optional<std::string> PDFAConverter::convert(std::string_view pdfData, std::string* error) {
    return convert(pdfData, Options{}, error);
}

namespace {

// What a qpdf exception says about the file, for the user.
std::string qpdfProblem(const std::exception& e) {
    // Tells qpdf's own exceptions, which concern the file, from others such as std::bad_alloc, for
    // which the PDF should not be called damaged.
    if (const auto* exc = dynamic_cast<const QPDFExc*>(&e)) {
        if (exc->getErrorCode() == qpdf_e_password) return "the PDF is encrypted";
        return std::string("the PDF is damaged: ") + e.what();
    }
    return std::string("the conversion failed: ") + e.what();
}

bool failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Whether anything `object` refers to, directly or through others, is a page
// or a node of the page tree. qpdf copies pages between files only through
// its page helpers: a page dictionary whose /PieceInfo reaches the page tree
// leaves the copy's QPDF unable to clean up (it crashes on destruction).
bool reachesPageTree(QPDFObjectHandle object, const std::set<QPDFObjGen>& pageTree) {
    constexpr std::size_t kMaxObjects = 100'000;
    std::set<QPDFObjGen> seen;
    // A list of its own takes the place of recursion, so deeply nested objects cannot exhaust the
    // call stack.
    std::vector<QPDFObjectHandle> todo{object};
    std::size_t visited = 0;
    while (!todo.empty()) {
        QPDFObjectHandle current = todo.back();
        todo.pop_back();
        // Past this many, it is safer to leave the dictionary out than to look on.
        if (++visited > kMaxObjects) return true;
        // Only indirect objects have an ID to look up, and a cycle has to pass through one.
        // Leaving out those already seen is what ends the walk on circular references.
        if (current.isIndirect()) {
            if (pageTree.count(current.getObjGen()) != 0) return true;
            if (!seen.insert(current.getObjGen()).second) continue;
        }
        if (current.isArray()) {
            for (auto& item : current.getArrayAsVector()) todo.push_back(item);
        } else if (current.isDictionary() || current.isStream()) {
            QPDFObjectHandle dictionary = current.isStream() ? current.getDict() : current;
            // The set holds the pages in use and their ancestors. A page dictionary that no longer
            // hangs in the tree is recognised by its type instead.
            if (dictionary.getKey("/Type").isNameAndEquals("/Page") ||
                dictionary.getKey("/Type").isNameAndEquals("/Pages"))
                return true;
            for (const auto& key : dictionary.getKeys()) todo.push_back(dictionary.getKey(key));
        }
    }
    return false;
}

// The pages and every node above them.
std::set<QPDFObjGen> pageTreeOf(std::vector<QPDFPageObjectHelper>& pages) {
    std::set<QPDFObjGen> tree;
    for (auto& page : pages) {
        QPDFObjectHandle node = page.getObjectHandle();
        // Climbs until /Parent leads nowhere or to a node already in the set, whose ancestors an
        // earlier climb has added. The failed insert also ends a /Parent chain that runs in a
        // circle.
        while (node.isIndirect() && node.isDictionary() && tree.insert(node.getObjGen()).second) {
            node = node.getKey("/Parent");
        }
    }
    return tree;
}

}  // namespace

// The source keeps reading from the memory behind `pdfData`, which qpdf does not copy. The caller
// must keep that memory alive and unchanged for as long as the source is used, finish included.
std::optional<PDFAConverter::Source> PDFAConverter::prepare(std::string_view pdfData, std::string* error) {
    try {
        Source source;
        source.pdf = std::make_shared<QPDF>();
        QPDF& input = *source.pdf;
        input.setSuppressWarnings(true);
        input.processMemoryFile("PDF/A input", pdfData.data(), pdfData.size());
        if (input.anyWarnings()) keshkit::KeshLog::sharedObject().warning("PDF/A: the PDF was opened with repairs");
        // Listing the pages makes qpdf walk the page tree, so a broken tree fails here, before
        // Ghostscript is started. The count also sets the default time limit.
        source.pageCount = QPDFPageDocumentHelper(input).getAllPages().size();
        if (source.pageCount == 0) {
            failed(error, "the PDF has no page");
            return std::nullopt;
        }
        auto info = input.getTrailer().getKey("/Info");
        source.title = infoString(info, "/Title");
        source.author = infoString(info, "/Author");
        source.subject = infoString(info, "/Subject");
        return source;
    } catch (const std::exception& e) {
        failed(error, qpdfProblem(e));
        return std::nullopt;
    }
}

// Takes Ghostscript's output and the source from prepare, and returns the final bytes. The file is
// written anew only when something was put back; otherwise the bytes of `converted` are returned
// as they came.
std::optional<std::string> PDFAConverter::finish(const Source& source, std::string_view converted,
                                                 std::string* error) {
    try {
        QPDF& input = *source.pdf;
        auto inputPages = QPDFPageDocumentHelper(input).getAllPages();
        // Ghostscript drops the page piece dictionaries; they carry our page metadata.
        QPDF output;
        output.setSuppressWarnings(true);
        output.processMemoryFile("PDF/A output", converted.data(), converted.size());
        auto outputPages = QPDFPageDocumentHelper(output).getAllPages();
        // The loop below pairs the pages by index, so equal counts are a precondition and not just
        // a plausibility test.
        if (outputPages.size() != inputPages.size()) {
            failed(error, "Ghostscript changed the page count from " + std::to_string(inputPages.size()) + " to " +
                              std::to_string(outputPages.size()));
            return std::nullopt;
        }
        bool restored = false;
        // Built once for all pages, as the set is the same for each of them.
        const std::set<QPDFObjGen> pageTree = pageTreeOf(inputPages);
        for (std::size_t i = 0; i < inputPages.size(); ++i) {
            auto from = inputPages[i].getObjectHandle();
            auto to = outputPages[i].getObjectHandle();
            auto piece = from.getKey("/PieceInfo");
            if (!piece.isDictionary()) continue;
            if (reachesPageTree(piece, pageTree)) {
                keshkit::KeshLog::sharedObject().warning("PDF/A: the /PieceInfo of page " + std::to_string(i + 1) +
                                                         " refers to the pages and is left out");
                continue;
            }
            // qpdf copies only indirect objects between files.
            if (!piece.isIndirect()) piece = input.makeIndirectObject(piece.shallowCopy());
            // Takes along whatever the dictionary refers to, which is why one that leads back to
            // the pages had to be sorted out before.
            to.replaceKey("/PieceInfo", output.copyForeignObject(piece));
            auto modified = from.getKey("/LastModified");
            // PDF expects /LastModified on a page that has /PieceInfo, so the date travels with
            // the dictionary.
            if (modified.isString()) to.replaceKey("/LastModified", QPDFObjectHandle::newString(modified.getStringValue()));
            restored = true;
        }
        if (carryOverInfo(output, DocumentTexts{source.title, source.author, source.subject})) restored = true;
        std::string result(converted);
        if (restored) {
            QPDFWriter writer(output);
            writer.setOutputMemory();
            BoundedStreamData::prepareForWriting(output, writer);
            writer.write();
            result = bufferToString(writer.getBufferSharedPointer());
        }
        // Tests the bytes about to be returned, after the rewriting, so a mark lost in the last
        // step would be noticed as well.
        if (auto problem = checkConformance(result); !problem.empty()) {
            failed(error, problem);
            return std::nullopt;
        }
        return result;
    } catch (const std::exception& e) {
        failed(error, qpdfProblem(e));
        return std::nullopt;
    }
}

// Every failure leaves through `fail`, which logs the reason and hands it out if the caller gave a
// place for it. The temporary folder and the source live until the function returns, as the later
// steps still use both.
std::optional<std::string> PDFAConverter::convert(std::string_view pdfData, const Options& options,
                                                  std::string* error) {
    auto fail = [&](std::string text) -> std::optional<std::string> {
        keshkit::KeshLog::sharedObject().warning("PDF/A: " + text);
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    std::string why;
    const auto source = prepare(pdfData, &why);
    if (!source) return fail(why);

    const std::string profile = options.iccProfile.empty() ? defaultProfile() : options.iccProfile;
    if (profile.empty()) return fail("no sRGB profile is installed");

    // A folder of random name (0700) inside the user's private temporary
    // folder; it goes with this scope.
    const auto base = keshkit::FileManager::zrTempFolder();
    // Falls back to the system's temporary folder when there is no private one; the folder made
    // inside it is private in either case.
    const QString parent = base ? QString::fromStdString(base->string()) : QDir::tempPath();
    QTemporaryDir dir(parent + QStringLiteral("/pdfa-XXXXXX"));
    if (!dir.isValid()) return fail("no temporary folder can be made");
    const QString inputPath = QFileInfo(dir.filePath(QStringLiteral("input.pdf"))).absoluteFilePath();
    const QString outputPath = QFileInfo(dir.filePath(QStringLiteral("output.pdf"))).absoluteFilePath();
    const QString definitionPath = QFileInfo(dir.filePath(QStringLiteral("PDFA_def.ps"))).absoluteFilePath();
    if (!writeAll(inputPath, pdfData) ||
        !writeAll(definitionPath, pdfaDefinition(source->title, source->author, source->subject, profile)))
        return fail("the temporary files cannot be written");

    // None when QtPdf cannot load the input. There is then nothing to compare with, and the text
    // check below is left out without failing the conversion.
    const auto before = pageTexts(inputPath);

    QString outputArgument = outputPath;
    outputArgument.replace(QStringLiteral("%"), QStringLiteral("%%"));  // gs reads % as a page number
    // Files run in the order given, so the definition has to stand before the input. Under -dSAFER
    // file access is restricted, and the profile, which the definition opens itself, needs its own
    // permission. Policy 1 drops what PDF/A does not allow and goes on, and the conversion to RGB
    // fits the sRGB output intent.
    const QStringList arguments = {
        QStringLiteral("-dSAFER"),
        QStringLiteral("-dBATCH"),
        QStringLiteral("-dNOPAUSE"),
        QStringLiteral("-dQUIET"),
        QStringLiteral("-sDEVICE=pdfwrite"),
        QStringLiteral("-dPDFA=2"),
        QStringLiteral("-dPDFACompatibilityPolicy=1"),
        QStringLiteral("-sColorConversionStrategy=RGB"),
        QStringLiteral("-sProcessColorModel=DeviceRGB"),
        QStringLiteral("--permit-file-read=") + QString::fromStdString(profile),
        QStringLiteral("-sOutputFile=") + outputArgument,
        definitionPath,
        inputPath,
    };
    auto limit = options.timeLimit;
    // Zero or less asks for the default of one minute plus five seconds a page: 12 pages get
    // 60,000 + 60,000 ms, two minutes.
    if (limit.count() <= 0) limit = std::chrono::milliseconds(60'000 + 5'000 * static_cast<long long>(source->pageCount));

    QProcess gs;
    auto environment = QProcessEnvironment::systemEnvironment();
    // Ghostscript writes the Info dates and the XMP dates from the local
    // time; in UTC both carry the same zone and cannot disagree.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    gs.setProcessEnvironment(environment);
    // Puts errors and normal output into one stream, so the failure message below finds both
    // through readAll.
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.setWorkingDirectory(dir.path());
    gs.start(QString::fromStdString(options.ghostscript), arguments);
    if (!gs.waitForStarted(10'000)) return fail("Ghostscript cannot be started");
    // The wait takes an int, and a negative one would mean no limit at all. Capping keeps a very
    // long limit from wrapping round to that.
    if (!gs.waitForFinished(static_cast<int>(std::min<long long>(limit.count(), INT32_MAX)))) {
        gs.kill();
        // Gives the killed process time to end before the folder it works in is removed.
        gs.waitForFinished(5'000);
        return fail("Ghostscript ran past its time limit of " + std::to_string(limit.count() / 1000) + " s");
    }
    if (gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0) {
        return fail("Ghostscript failed with exit code " + std::to_string(gs.exitCode()) + ": " +
                    lastLines(gs.readAll(), 4));
    }
    auto converted = readAll(outputPath);
    // An exit code of zero does not prove that a file was written, so the output itself is looked
    // at.
    if (!converted || converted->empty()) return fail("Ghostscript wrote no output");

    auto result = finish(*source, *converted, &why);
    if (!result) return fail(why);
    if (before) {
        // The finished bytes replace Ghostscript's output on disk, so the text is read from
        // exactly what the caller will get, and through the same extraction as before.
        if (!writeAll(outputPath, *result)) return fail("the temporary files cannot be written");
        const auto after = pageTexts(outputPath);
        // Stricter than for the input: QtPdf could load the file before, so failing to load it now
        // is a loss.
        if (!after) return fail("the output cannot be read for its text");
        if (auto problem = checkTextKept(*before, *after); !problem.empty()) return fail(problem);
    }
    return result;
}

}  // namespace vellumokit
