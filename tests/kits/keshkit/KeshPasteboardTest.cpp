/*
 * Fills QMimeData objects with chosen formats, hands them to a KeshPasteboard and checks which
 * delegate callback follows and with what. A Recorder serves as the delegate and stores each
 * callback as a Call, so a test can compare kind, bytes, type, context and thread once
 * handlePasteboard has returned. Fill functions describe the contents and can be chained, while
 * Files puts real files on disk for the URL cases. The reader needs its delegate before the
 * handling call, because without one it reports false. The later tests run the same path from a
 * worker thread and through the system clipboard.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/KeshPasteboard.h"
#include "support/EventLoop.h"

using namespace keshkit;

namespace {

// One delegate callback reduced to plain values. Fields that belong to the other callback keep
// their defaults, so a URL call has type 0 and empty data, and the URL rows of the classification
// table expect exactly that.
struct Call {
    enum class Kind { none, urls, data } kind = Kind::none;
    QList<QUrl> urls;
    QByteArray data;
    std::uint64_t type = 0;
    QVariant context;
    // Has to be recorded inside the callback, since the thread it ran on cannot be found out
    // afterwards.
    bool onMainThread = false;
};

// Both callbacks append to calls and return answer, so a test decides what the delegate reports.
// The vector has no lock: read it only after the callback has finished, as the worker test does by
// joining first.
class Recorder : public KeshPasteboardDelegate {
public:
    bool handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant& context) override {
        Call call;
        call.kind = Call::Kind::urls;
        // An absent list is stored as an empty one, so a Call does not tell the two apart. The
        // data callback does the same with absent bytes.
        call.urls = urls.value_or(QList<QUrl>{});
        call.context = context;
        // Compares with the thread that owns the application object, so a QCoreApplication must
        // exist before a callback arrives.
        call.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        calls.push_back(call);
        return answer;
    }
    bool handlePasteboardData(const std::optional<QByteArray>& data, KeshContentType type,
                              const QVariant& context) override {
        Call call;
        call.kind = Call::Kind::data;
        call.data = data.value_or(QByteArray());
        call.type = type;
        call.context = context;
        call.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        calls.push_back(call);
        return answer;
    }
    std::vector<Call> calls;
    bool answer = true;
};

QByteArray bmpBytes() { return fixtures::imageBytes("BMP"); }

using Fill = std::function<void(QMimeData&)>;

// Captures copies of both arguments, because the returned function runs later, in the case loop,
// when the temporaries passed here are gone.
Fill with(const QString& format, const QByteArray& bytes) {
    return [format, bytes](QMimeData& data) { data.setData(format, bytes); };
}

// Applies first and then second to the same object. A format set by both would keep the bytes of
// second, as setData replaces an earlier entry.
Fill both(Fill first, Fill second) {
    return [first, second](QMimeData& data) {
        first(data);
        second(data);
    };
}

// Owns a temporary directory that is removed together with the object, so it must outlive each use
// of the URLs it hands out.
struct Files {
    Files() : root(dir.path().toStdString()) {
        fixtures::write(root / "doc.pdf", fixtures::pdfBytes());
        fixtures::write(root / "photo.jpg", fixtures::jpegBytes());
        fixtures::write(root / "notes.txt", "text");
        fixtures::write(root / "message.eml", fixtures::mailBytes());
    }
    // Builds the URL without looking at the disk, which lets a test ask for a file that does not
    // exist, such as gone.pdf.
    QUrl url(const std::string& name) const {
        return QUrl::fromLocalFile(QString::fromStdString((root / name).string()));
    }
    // Must stay declared above root: members are initialised in declaration order, and root takes
    // its path from dir.
    QTemporaryDir dir;
    std::filesystem::path root;
};

}  // namespace

// The format order of the reader decides, not the order of insertion. In the row with PNG and PDF,
// the PNG is set first and the PDF is still expected.
TEST(KeshPasteboard, ClassifiesRealDataInItsOrder) {
    const Files files;
    const QByteArray pdf = fixtures::pdfBytes();
    const QByteArray png = fixtures::pngBytes();
    const QByteArray jpeg = fixtures::jpegBytes();
    const QByteArray tiff = fixtures::tiffBytes();
    const QByteArray bmp = bmpBytes();
    const QByteArray mail = fixtures::mailBytes();
    const QByteArray html = fixtures::htmlBytes();
    const QString sidecar = ContentTypes::mimeType(kUTTypeSidecarPDF);
    // Six URLs go in and three are expected back in their original order: doc.pdf, the https page
    // and notes.txt. The text file is passed on here, although ContainsSupportedType expects false
    // when it is the sole entry.
    const Fill links = [&](QMimeData& data) {
        data.setUrls({files.url("doc.pdf"), QUrl("https://example.com/page"), QUrl("javascript:alert(1)"),
                      QUrl("vellumo://support"), QUrl("ftp://example.com/x"), files.url("notes.txt")});
    };

    // With kind none, the reader must return false and call nothing, and the remaining fields are
    // not looked at. The types are written as plain numbers, so a change to the value of a content
    // type constant shows up as a failure.
    struct Case {
        std::string name;
        Fill fill;
        Call::Kind kind;
        std::uint64_t type;
        QByteArray data;
        QString context;
        QList<QUrl> urls;
    };
    // Some rows capture files and html by reference, so both must be declared before this table
    // and outlive it. Where formats compete, the payloads differ as well: choosing the plain PDF
    // over the sidecar would give type 1 with the bytes "plain" instead of type 8 with the real
    // PDF.
    const std::vector<Case> cases{
        {"PDF", with("application/pdf", pdf), Call::Kind::data, 1, pdf, "application/pdf", {}},
        {"PNG", with("image/png", png), Call::Kind::data, 2, png, "image/png", {}},
        {"JPEG", with("image/jpeg", jpeg), Call::Kind::data, 3, jpeg, "image/jpeg", {}},
        {"TIFF", with("image/tiff", tiff), Call::Kind::data, 4, tiff, "image/tiff", {}},
        {"other image", with("image/bmp", bmp), Call::Kind::data, 5, bmp, "image/bmp", {}},
        {"e-mail", with("message/rfc822", mail), Call::Kind::data, 6, mail, "message/rfc822", {}},
        {"HTML", [&](QMimeData& d) { d.setHtml(QString::fromUtf8(html)); }, Call::Kind::data, 7, html, "text/html", {}},
        {"sidecar PDF", with(sidecar, pdf), Call::Kind::data, 8, pdf, sidecar, {}},
        {"file and web URLs; other schemes dropped", links, Call::Kind::urls, 0, {}, "text/uri-list",
         {files.url("doc.pdf"), QUrl("https://example.com/page"), files.url("notes.txt")}},
        {"sidecar before plain PDF", both(with("application/pdf", "plain"), with(sidecar, pdf)), Call::Kind::data, 8,
         pdf, sidecar, {}},
        {"PDF before an image", both(with("image/png", png), with("application/pdf", pdf)), Call::Kind::data, 1, pdf,
         "application/pdf", {}},
        {"a browser's image: the image, not its address",
         both([](QMimeData& d) { d.setUrls({QUrl("https://example.com/cat.png")}); }, with("image/png", png)),
         Call::Kind::data, 2, png, "image/png", {}},
        {"a dragged link: the address, not its HTML",
         both([](QMimeData& d) { d.setUrls({QUrl("https://example.com/a")}); }, with("text/html", "<a href=x>a</a>")),
         Call::Kind::urls, 0, {}, "text/uri-list", {QUrl("https://example.com/a")}},
        {"empty PDF data counts as absent", both(with("application/pdf", ""), with("text/html", html)),
         Call::Kind::data, 7, html, "text/html", {}},
        {"unsupported URLs only: the HTML beside them",
         both([](QMimeData& d) { d.setUrls({QUrl("javascript:alert(1)")}); }, with("text/html", html)),
         Call::Kind::data, 7, html, "text/html", {}},
        {"plain text", [](QMimeData& d) { d.setText("just text"); }, Call::Kind::none, 0, {}, {}, {}},
        {"unknown data", with("application/x-unknown", "zzz"), Call::Kind::none, 0, {}, {}, {}},
        {"nothing at all", [](QMimeData&) {}, Call::Kind::none, 0, {}, {}, {}},
    };

    // Each case gets a new reader and a new Recorder, so the expected call count of 1 covers this
    // case alone.
    for (const auto& c : cases) {
        QMimeData data;
        c.fill(data);
        KeshPasteboard reader;
        Recorder delegate;
        reader.setDelegate(&delegate);
        const bool handled = reader.handlePasteboard(&data);
        // Leaves before calls[0] is read below, since the vector is empty in these cases.
        if (c.kind == Call::Kind::none) {
            EXPECT_FALSE(handled) << c.name;
            EXPECT_TRUE(delegate.calls.empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(handled) << c.name;
        // An ASSERT, because the next line indexes the first entry. Its failure ends the whole
        // test, including the cases still to come.
        ASSERT_EQ(delegate.calls.size(), 1u) << c.name;
        const Call& call = delegate.calls[0];
        EXPECT_EQ(call.kind, c.kind) << c.name;
        EXPECT_EQ(call.type, c.type) << c.name;
        EXPECT_EQ(call.data, c.data) << c.name;
        EXPECT_EQ(call.urls, c.urls) << c.name;
        EXPECT_EQ(call.context.toString(), c.context) << c.name;
        EXPECT_TRUE(call.onMainThread) << c.name;
    }
}

// setImageData stores a QImage object and no encoded file bytes, so the reader has to encode the
// image itself. The result is decoded again and compared by size and one pixel, because the exact
// bytes depend on the PNG encoder.
TEST(KeshPasteboard, QtsOwnImageArrivesAsPngBytes) {
    // The format has no alpha channel, so the decoded pixel is opaque and equals QColor(Qt::blue).
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QMimeData data;
    data.setImageData(image);
    KeshPasteboard reader;
    Recorder delegate;
    reader.setDelegate(&delegate);
    EXPECT_TRUE(reader.containsSupportedType(&data));
    ASSERT_TRUE(reader.handlePasteboard(&data));
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].type, static_cast<std::uint64_t>(KeshContentTypePNG));
    const QImage decoded = QImage::fromData(delegate.calls[0].data, "PNG");
    EXPECT_EQ(decoded.size(), QSize(5, 3));
    EXPECT_EQ(decoded.pixelColor(2, 1), QColor(Qt::blue));
}

// One supported entry is enough: notes.txt alone gives false, notes.txt beside doc.pdf gives true.
// A matching name is not enough, as gone.pdf has the right ending but no file behind it.
TEST(KeshPasteboard, ContainsSupportedType) {
    const Files files;
    struct Case {
        std::string name;
        Fill fill;
        bool supported;
    };
    // The inner lambda holds the list by value, since the parameter ends with this call.
    auto urls = [](QList<QUrl> list) { return [list](QMimeData& d) { d.setUrls(list); }; };
    const std::vector<Case> cases{
        {"PDF data", with("application/pdf", fixtures::pdfBytes()), true},
        {"JPEG data", with("image/jpeg", fixtures::jpegBytes()), true},
        {"e-mail data", with("message/rfc822", fixtures::mailBytes()), true},
        {"HTML", with("text/html", fixtures::htmlBytes()), true},
        {"sidecar PDF", with(ContentTypes::mimeType(kUTTypeSidecarPDF), fixtures::pdfBytes()), true},
        {"a PDF file", urls({files.url("doc.pdf")}), true},
        {"an image file", urls({files.url("photo.jpg")}), true},
        {"an e-mail file", urls({files.url("message.eml")}), true},
        {"a text file and a PDF file", urls({files.url("notes.txt"), files.url("doc.pdf")}), true},
        {"a web address", urls({QUrl("https://example.com/")}), true},
        {"a text file only", urls({files.url("notes.txt")}), false},
        {"a missing file", urls({files.url("gone.pdf")}), false},
        {"another scheme", urls({QUrl("javascript:alert(1)")}), false},
        {"plain text", [](QMimeData& d) { d.setText("text"); }, false},
        {"thumbnail row", with(ContentTypes::mimeType(kUTTypeThumbnailRow), "3"), false},
        {"nothing", [](QMimeData&) {}, false},
    };
    // One reader serves all rows and has no delegate, so the check must work without one and carry
    // nothing over from row to row.
    KeshPasteboard reader;
    for (const auto& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(reader.containsSupportedType(&data), c.supported) << c.name;
    }
    EXPECT_FALSE(reader.containsSupportedType(nullptr));
}

// Pins both ends of the list and leaves the order in the middle open. The minimum of 9 is the five
// leading types, image/bmp and the three closing ones.
TEST(KeshPasteboard, SupportedTypesInTheirOrder) {
    const QStringList types = KeshPasteboard::supportedTypes();
    ASSERT_GE(types.size(), 9);
    EXPECT_EQ(types.mid(0, 5), (QStringList{ContentTypes::mimeType(kUTTypeSidecarPDF), "application/pdf", "image/png",
                                             "image/jpeg", "image/tiff"}));
    EXPECT_TRUE(types.contains("image/bmp"));
    EXPECT_EQ(types.mid(types.size() - 3), (QStringList{"message/rfc822", "text/uri-list", "text/html"}));
    // The thumbnail row has a MIME type of its own but is not offered as supported, in line with
    // the false expected for it in ContainsSupportedType.
    EXPECT_FALSE(types.contains(ContentTypes::mimeType(kUTTypeThumbnailRow)));
}

// False comes about in three ways here: no delegate, a delegate that declines, and null data. The
// call count tells them apart, as it reaches 1 with the declining delegate and stays at 1 for
// null.
TEST(KeshPasteboard, TheDelegatesAnswerIsTheAnswerAndNoDelegateHandlesNothing) {
    QMimeData data;
    data.setData("application/pdf", fixtures::pdfBytes());
    KeshPasteboard reader;
    EXPECT_FALSE(reader.handlePasteboard(&data));
    Recorder delegate;
    delegate.answer = false;
    reader.setDelegate(&delegate);
    EXPECT_FALSE(reader.handlePasteboard(&data));
    EXPECT_EQ(delegate.calls.size(), 1u);
    EXPECT_FALSE(reader.handlePasteboard(nullptr));
    EXPECT_EQ(delegate.calls.size(), 1u);
}

TEST(KeshPasteboard, TheDelegateRunsOnTheMainThreadWhenCalledFromAnother) {
    QMimeData data;
    data.setData("message/rfc822", fixtures::mailBytes());
    KeshPasteboard reader;
    Recorder delegate;
    reader.setDelegate(&delegate);
    std::atomic<bool> done{false};
    std::atomic<bool> handled{false};
    std::thread worker([&] {
        // handled is stored before done, so a main thread that sees done also sees the final
        // result.
        handled = reader.handlePasteboard(&data);
        done = true;
    });
    // The main thread has to process events while it waits. The worker gets the delegate's answer
    // back from the main thread, so joining before this loop would leave each thread waiting for
    // the other.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done.load(); }));
    // Joined before calls is read, so the worker is finished with the reader and the data.
    worker.join();
    EXPECT_TRUE(handled.load());
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_TRUE(delegate.calls[0].onMainThread);
    EXPECT_EQ(delegate.calls[0].type, static_cast<std::uint64_t>(KeshContentTypeMail));
}

TEST(KeshPasteboard, ReadsTheClipboard) {
    auto* data = new QMimeData;
    data->setData("application/pdf", fixtures::pdfBytes());
    // The clipboard takes ownership of the object, which is why it is allocated with new and not
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    KeshPasteboard reader;
    Recorder delegate;
    reader.setDelegate(&delegate);
    ASSERT_NE(KeshPasteboard::generalPasteboard(), nullptr);
    EXPECT_TRUE(reader.handlePasteboard(KeshPasteboard::generalPasteboard()));
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].type, static_cast<std::uint64_t>(KeshContentTypePDF));
    EXPECT_TRUE(delegate.calls[0].data.startsWith("%PDF-"));
    // The clipboard outlives this test, so the PDF is removed before other tests can find it.
    QGuiApplication::clipboard()->clear();
}
