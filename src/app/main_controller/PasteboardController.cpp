/*
 * Turns pasted data, files and web addresses into queued tasks that insert pages into the
 * document. The entry points sort their input by kind, and the addFrom methods each schedule the
 * matching work. The task bodies run on task threads with the manager and a link, and look the
 * controller up only when they need it. Web pages and mails take two steps: one task converts them
 * to a PDF, and a nested task inserts its pages. For batches, Followers makes the next task wait
 * for that nested task too, which keeps the pages in order.
 */
#include "app/main_controller/PasteboardController.h"

#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <algorithm>
#include <cstdio>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/QueueViewControllerLink.h"
#include "app/main_controller/TaskOperation.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/FileManager.h"
#include "kits/keshkit/KeshPasteboard.h"
#include "kits/keshkit/KeshQueue.h"
#include "kits/keshmail/KeshMail.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZAPageImage.h"
#include "kits/vellumokit/document/ZedodAZAPageMeta.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
#include "platform/core/HttpClient.h"
#include "platform/core/LocalizedString.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

using Manager = vellumokit::ZedodAZADocumentManagerGeneric;
using Link = std::shared_ptr<QueueViewControllerLink>;

// The log lines here write addresses through this function, since a URL can carry credentials or
// tokens.
std::string redacted(const QUrl& url) {
    return platform::HttpClient::redactedURL(url.toString(QUrl::FullyEncoded).toStdString());
}

std::string describeUrls(const std::optional<QList<QUrl>>& urls) {
    if (!urls) return "none";
    std::string text = "(";
    for (qsizetype i = 0; i < urls->size(); ++i) {
        if (i > 0) text += ", ";
        text += redacted(urls->at(i));
    }
    return text + ")";
}

std::string describeContext(const QVariant& context) {
    if (!context.isValid() || context.isNull()) return "none";
    return context.toString().toStdString();
}

bool insertOnTop() { return UserDefaultsVellumo::shared().boolForKey(vellumokit::InsertNewPagesOnTop); }

// The default squeeze mode, when the setting names a known one; read when a task runs.
std::optional<vellumokit::ZedodAZASqueezeMode> squeezeModeSetting() {
    const auto stored = UserDefaultsVellumo::shared().stringForKey(vellumokit::SqueezeMode);
    if (!stored) return std::nullopt;
    return vellumokit::getSqueezeMode(*stored);
}

void applySqueezeMode(Manager& manager, const std::string& id, const vellumokit::ZedodAZASqueezeMode& mode) {
    // Only this field: a recognition of the same page keeps its result.
    manager.modifyMeta(
        id,
        [&mode](vellumokit::ZedodAZAPageMeta& meta, const vellumokit::ZedodAZAPage&) {
            if (meta.squeezeMode == mode.id) return false;
            meta.squeezeMode = mode.id;
            return true;
        },
        false);
}

// Waits for the main thread without holding a lease: the controller may go
// meanwhile, and is looked up again there.
void showOnMainThread(const Link& link, const std::string& id) {
    // The references stay valid because the call returns only after the block has run. A
    // controller that has gone, or that is of another class, means that no page is shown.
    keshkit::KeshQueue::main(false, [&link, &id] {
        auto controller = link->lock();
        if (!controller) return;
        if (auto* intake = dynamic_cast<PasteboardController*>(controller.get())) intake->showNewPage(id);
    });
}

void queueRecognition(const Link& link, const std::string& id) {
    // The lock lasts for this statement only, so a task does not keep the controller alive through
    // its remaining work.
    if (auto controller = link->lock()) controller->addOcrTask(id);
}

// --- task bodies, on task threads ---

void addPDFPages(const Link& link, Manager& manager, const vellumokit::ZedodAZADocument& document) {
    // Read once before the insert, so the pages of one document all get the same mode even if the
    // setting changes meanwhile.
    const auto mode = squeezeModeSetting();
    // 0 puts the pages first, -1 puts them at the end. An empty result means that nothing was
    // inserted, and there is nothing to show or recognize.
    const auto ids = manager.insert(document, insertOnTop() ? 0 : -1);
    if (ids.empty()) return;
    // Only the first new page is brought into view, however many were added.
    showOnMainThread(link, ids.front());
    for (const std::string& id : ids) {
        // The user can remove a page between the insert and this step; a page without meta is
        // passed over. Pages whose pageFlag is set get the squeeze mode but no recognition.
        const auto meta = manager.meta(id);
        if (!meta) continue;
        if (mode) applySqueezeMode(manager, id, *mode);
        if (!meta->pageFlag) queueRecognition(link, id);
    }
}

void addImagePage(const Link& link, Manager& manager, const QImage& representation) {
    const auto mode = squeezeModeSetting();
    const bool top = insertOnTop();
    QImage image = representation;
    const auto limit = vellumokit::limitPageSizeInMM(
        UserDefaultsVellumo::shared().integerForKey(vellumokit::LimitPageSize));
    // Fitted before the insert, so the resolution passed along below is that of the image as it is
    // stored and not of the one that came in.
    if (limit) image = vellumokit::imageToFit(image, *limit);
    const auto id = manager.insert(vellumokit::ZedodAZAPageImage(image, platform::Image::dpi(image)), top ? 0 : -1,
                                   vellumokit::ZedodAZAPageMeta());
    if (!id) {
        log().warning("The image could not be added as a page");
        return;
    }
    showOnMainThread(link, *id);
    // The meta is looked up again because the page may have been removed while the main thread was
    // showing it.
    if (mode && manager.meta(*id)) applySqueezeMode(manager, *id, *mode);
    queueRecognition(link, *id);
}

// The document must not be null: its page count is read right here, and both callers check first.
// The task captures link and manager but not the queue, since the controller may be gone when the
// task runs.
PasteboardController::Task queuePDF(QueueViewController& queue, std::shared_ptr<vellumokit::ZedodAZADocument> document,
                                    const PasteboardController::Dependency& dependsOn) {
    log().info("Add " + std::to_string(document->pageCount()) + " pages from PDF");
    return queue.addTask(
        platform::lc(QStringLiteral("Add PDF Pages")),
        [link = queue.link(), manager = queue.manager(), document = std::move(document)](TaskOperation&) {
            addPDFPages(link, *manager, *document);
        },
        dependsOn);
}

// The PDF of a converted page or message becomes an "Add PDF Pages" task,
// which the batch's next task waits for as well.
void addConvertedPDF(const Link& link, const std::optional<QByteArray>& pdf,
                     const std::shared_ptr<PasteboardController::Followers>& followers) {
    if (!pdf) return;
    auto document = vellumokit::ZedodAZADocument::fromData(*pdf);
    if (!document) return;
    PasteboardController::Task nested;
    // Queued without a dependency, since the conversion it builds on has already finished its part
    // inside the running task.
    if (auto controller = link->lock()) nested = queuePDF(*controller.get(), std::move(document), nullptr);
    // Must happen before the converting task ends: the follower depends on that task and so cannot
    // have started yet. For a web page A followed by an image B, B waits for A's import and, from
    // here on, for A's "Add PDF Pages" as well. Without this B could be inserted before A's pages.
    if (nested && followers) followers->waitFor(nested);
}

// A message that does not parse ends here with a warning that shows its size and a few bytes. No
// nested task arises, so the followers wait for nothing more.
void importMail(const Link& link, const QByteArray& data, const std::shared_ptr<PasteboardController::Followers>& followers) {
    const auto message = keshmail::KeshMail::fromData(data);
    if (!message) {
        log().warning("The e-mail message does not parse: " + PasteboardController::describeData(data));
        return;
    }
    addConvertedPDF(link, PasteboardController::printMail(*message), followers);
}

}  // namespace

// --- Followers ---

void PasteboardController::Followers::add(Dependency operation) {
    // The batch loop adds followers on its own thread while waitFor is called from task threads,
    // hence the mutex.
    std::lock_guard lock(mutex_);
    operations_.push_back(std::move(operation));
}

void PasteboardController::Followers::waitFor(const Dependency& operation) {
    std::lock_guard lock(mutex_);
    // With no followers, as for the last entry of a batch, this does nothing.
    for (const auto& follower : operations_) follower->addDependency(operation);
}

// --- the layer ---

PasteboardController::PasteboardController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                           QObject* parent)
    : SpeakViewController(std::move(manager), parent) {
    addAction("paste:", [this](QObject* sender) { paste(sender); });
    addAction("doAddFromFiles:", [this](QObject* sender) { doAddFromFiles(sender); });
    addAction("doAddFromScreenShot:", [this](QObject* sender) { doAddFromScreenShot(sender); });
}

// The dialog's parent is the window, which can outlive this controller, so the dialog is removed
// here. If it has already closed, the weak pointer is null and deleting null does nothing.
PasteboardController::~PasteboardController() { delete addFilesDialog_.data(); }

QFileDialog* PasteboardController::addFilesDialog() const { return addFilesDialog_.data(); }

void PasteboardController::paste(QObject*) {
    log().info("Manual paste");
    pasteboardHelper().handlePasteboard(keshkit::KeshPasteboard::generalPasteboard());
}

void PasteboardController::doAddFromFiles(QObject*) {
    log().info("Manual add from files dialog");
    platform::Window* owner = window();
    // One dialog at a time. The weak pointer clears itself once WA_DeleteOnClose has destroyed the
    // dialog, and the next call can open a new one.
    if (owner == nullptr || addFilesDialog_) return;
    auto* dialog = new QFileDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, platform::lc(QStringLiteral("Add Pages from Files")));
    QStringList images;
    for (const QByteArray& suffix : QImageReader::supportedImageFormats()) images << QStringLiteral("*.") + suffix;
    // TIFF pages are read without Qt's plugin.
    for (const char* suffix : {"*.tif", "*.tiff"}) {
        // Skips a pattern that Qt already reported, so the filter does not list it twice where the
        // TIFF plugin is installed.
        if (!images.contains(QLatin1String(suffix))) images << QLatin1String(suffix);
    }
    // The kinds in the order they are offered; the first filter takes them all.
    const QStringList kinds[] = {{QStringLiteral("*.pdf")},
                                 {QStringLiteral("*.url"), QStringLiteral("*.webloc")},
                                 images,
                                 {QStringLiteral("*.html"), QStringLiteral("*.htm")},
                                 {QStringLiteral("*.eml")},
                                 {QStringLiteral("*.emlx")}};
    // Runs parallel to kinds: entry i names the patterns of kinds[i]. A new kind needs its name at
    // the same place, as the loop below counts by kinds and would read past a shorter list.
    const char* const names[] = {"PDF Documents", "Web Links", "Images", "Web Pages", "E-Mail Messages",
                                 "Mail Messages"};
    QStringList all;
    for (const QStringList& kind : kinds) all << kind;
    QStringList filters{platform::lc(QStringLiteral("Supported Files")) + QStringLiteral(" (") + all.join(' ') + ')'};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        filters << platform::lc(QString::fromLatin1(names[i])) + QStringLiteral(" (") + kinds[i].join(' ') + ')';
    }
    dialog->setNameFilters(filters);
    dialog->setWindowModality(Qt::WindowModal);
    // The files are read from the dialog when the user accepts, since open returns at once. With
    // this as the context, the connection ends together with the controller.
    connect(dialog, &QFileDialog::accepted, this, [this, dialog] { addFromUrls(dialog->selectedUrls()); });
    addFilesDialog_ = dialog;
    dialog->open();
}

// True means that at least one address became a task. The import can still fail later, when that
// task runs.
bool PasteboardController::handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant&) {
    log().info("Handle pasteboard from URLs " + describeUrls(urls));
    if (!urls || urls->isEmpty()) {
        log().info("No URLs provided for pasteboard handling");
        return false;
    }
    return addFromUrls(*urls);
}

// PDFs and images are decoded at once, so unreadable ones fall through to the warning and give
// false. Mail and web data are converted only in their task; for them true means queued, and a
// failure shows up later in the log or as missing pages.
bool PasteboardController::handlePasteboardData(const std::optional<QByteArray>& data, keshkit::KeshContentType type,
                                                const QVariant& context) {
    if (!data) return false;
    log().info("Handle pasteboard with type " + keshkit::describeContentType(type) + ", data length of " +
               std::to_string(data->size()));
    const std::uint64_t value = type;
    if (value == keshkit::KeshContentTypePDF || value == keshkit::KeshContentTypeSidecarPDF) {
        if (auto document = vellumokit::ZedodAZADocument::fromData(*data)) {
            // Set before the document is moved into its task, after which this function no longer
            // holds it.
            if (value == keshkit::KeshContentTypeSidecarPDF) document->setImportAttributes({{"sidecar", true}});
            addFromPDF(std::move(document));
            return true;
        }
    } else if (keshkit::isImageContentType(value)) {
        QString error;
        if (auto image = platform::Image::fromData(*data, &error)) {
            addFromImage(*image);
            return true;
        }
    } else if (value == keshkit::KeshContentTypeMail) {
        addFromMail(*data);
        return true;
    } else if (value == keshkit::KeshContentTypeWeb) {
        addFromWebsite(*data);
        return true;
    }
    log().warning("Cannot handle pasteboard type " + describeContext(context) + ". data=" + describeData(*data));
    return false;
}

bool PasteboardController::addFromUrls(const QList<QUrl>& urls) {
    // Held back until the whole batch is linked up. A conversion that ran earlier could call
    // waitFor before its follower was registered, and the follower would then miss the nested
    // task.
    tasks().setSuspended(true);
    QList<QUrl> working = urls;
    // Every task puts its pages first when new pages go on top, so the list
    // is worked through from its end.
    if (insertOnTop()) std::reverse(working.begin(), working.end());
    using keshkit::FileManager;
    Dependency previous;
    std::shared_ptr<Followers> previousFollowers;
    bool queued = false;
    for (const QUrl& url : working) {
        log().info("Add from URL " + redacted(url));
        Task operation;
        std::shared_ptr<Followers> followers;
        if (!url.isLocalFile()) {
            const QString scheme = url.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                // Followers exist for the kinds that are converted first, web pages and mails.
                // Images and PDFs insert their pages in their own task and need no second wait.
                followers = std::make_shared<Followers>();
                operation = addFromWebsite(url, previous, followers);
            } else {
                log().warning("Skipped an address that is no web address: " + redacted(url));
            }
        } else if (FileManager::zrIsFile(url, {QString::fromLatin1(keshkit::kUTTypeHTML)})) {
            followers = std::make_shared<Followers>();
            operation = addFromWebsite(url, previous, followers);
        } else if (FileManager::zrIsFile(url, {QString::fromLatin1(keshkit::kUTTypeMailEmail),
                                               QString::fromLatin1(keshkit::kUTTypeMailEmlx)})) {
            followers = std::make_shared<Followers>();
            operation = addFromMail(url, previous, followers);
        } else if (FileManager::zrIsFile(url, {QString::fromLatin1(keshkit::kUTTypeImage)})) {
            QString error;
            // Images and PDFs are read here on the calling thread, so a bad file yields no task at
            // all. Web pages and mails are fetched or read when their task runs.
            if (auto image = platform::Image::fromFile(url.toLocalFile().toStdString(), &error)) {
                operation = addFromImage(*image, previous);
            } else {
                log().warning("Skipped an image that does not read: " + redacted(url) + ": " + error.toStdString());
            }
        } else if (FileManager::zrIsFile(url, {QString::fromLatin1(keshkit::kUTTypePDF)})) {
            // An unreadable PDF is logged by VellumoKit.
            if (auto document = vellumokit::ZedodAZADocument::fromFile(url.toLocalFile().toStdString())) {
                operation = addFromPDF(std::move(document), previous);
            }
        } else {
            log().warning("Skipped a file of no kind that can be added: " + redacted(url));
        }
        // Joins the followers of the entry before it, whose conversion may yet queue a nested
        // task. This has to come before previousFollowers is replaced by this entry's own.
        if (operation && previousFollowers) previousFollowers->add(operation);
        previous = operation;
        previousFollowers = operation ? followers : nullptr;
        queued = queued || operation != nullptr;
    }
    tasks().setSuspended(false);
    return queued;
}

PasteboardController::Task PasteboardController::addFromPDF(std::shared_ptr<vellumokit::ZedodAZADocument> document,
                                                            const Dependency& dependsOn) {
    if (!document) return nullptr;
    return queuePDF(*this, std::move(document), dependsOn);
}

// An image without representations gives no task. One representation becomes one task; several
// become a chain of tasks, one page each.
PasteboardController::Task PasteboardController::addFromImage(const platform::Image& image, const Dependency& dependsOn) {
    const auto& representations = image.representations();
    if (representations.empty()) return nullptr;
    if (representations.size() < 2) {
        log().info("Schedule add image " + image.description());
        return addTask(
            platform::lc(QStringLiteral("Add Image")),
            [link = link(), manager = manager(), representation = representations.front()](TaskOperation&) {
                addImagePage(link, *manager, representation);
            },
            dependsOn);
    }
    // One page per representation. On top, the last goes in first, so that
    // the pages keep their order there too.
    std::vector<std::size_t> order(representations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // With three representations the order becomes 2, 1, 0: page 2 goes in first, 1 above it and 0
    // above that, so they read 0, 1, 2 from the top.
    if (insertOnTop()) std::reverse(order.begin(), order.end());
    Dependency previous = dependsOn;
    Task last;
    for (std::size_t index : order) {
        // Calls itself with a single representation, which takes the short path above, so the
        // recursion goes one level deep. Each task depends on the one before it.
        last = addFromImage(platform::Image(representations[index]), previous);
        previous = last;
    }
    // The last task of the chain finishes after the others, so a caller that depends on it waits
    // for all the pages.
    return last;
}

void PasteboardController::addFromWebsite(const QByteArray& data) {
    log().info("Schedule add website data");
    addTask(platform::lc(QStringLiteral("Webpage Import")), [link = link(), data](TaskOperation&) {
        // No followers here: pasted data is a single import with no batch behind it that would
        // have to wait.
        addConvertedPDF(link, printWebData(data), nullptr);
    });
}

// The batch loop and the task share the Followers object. The loop registers the next entry after
// this task is already queued, so the task must see later additions and not a copy.
PasteboardController::Task PasteboardController::addFromWebsite(const QUrl& url, const Dependency& dependsOn,
                                                                std::shared_ptr<Followers> followers) {
    log().info("Schedule add website contents from " + redacted(url));
    return addTask(
        platform::lc(QStringLiteral("Webpage Import")),
        [link = link(), url, followers = std::move(followers)](TaskOperation&) {
            addConvertedPDF(link, printWebURL(url), followers);
        },
        dependsOn);
}

void PasteboardController::addFromMail(const QByteArray& data) {
    log().info("Schedule add email from data");
    addTask(platform::lc(QStringLiteral("Email Import")),
            [link = link(), data](TaskOperation&) { importMail(link, data, nullptr); });
}

PasteboardController::Task PasteboardController::addFromMail(const QUrl& url, const Dependency& dependsOn,
                                                             std::shared_ptr<Followers> followers) {
    log().info("Schedule add email contents from " + redacted(url));
    return addTask(
        platform::lc(QStringLiteral("Email Import")),
        [link = link(), url, followers = std::move(followers)](TaskOperation&) {
            // Opened when the task runs and not when it is queued. A file that has been moved or
            // deleted by then is logged and adds no pages.
            QFile file(url.toLocalFile());
            if (!file.open(QIODevice::ReadOnly)) {
                log().warning("Cannot read the e-mail message " + redacted(url) + ": " + file.errorString().toStdString());
                return;
            }
            importMail(link, file.readAll(), followers);
        },
        dependsOn);
}

// Gives the log enough to recognize a format without writing out the content. Up to 16 bytes
// appear in full as hex; 17 bytes appear as the first 8 and the last 8 around an ellipsis, with
// the middle one left out. Empty data gives only "0 bytes".
std::string PasteboardController::describeData(const QByteArray& data) {
    constexpr qsizetype kShown = 8;
    std::string text = std::to_string(data.size()) + " bytes";
    if (data.isEmpty()) return text;
    if (data.size() <= 2 * kShown) return text + ", " + data.toHex().toStdString();
    return text + ", " + data.first(kShown).toHex().toStdString() + "…" + data.last(kShown).toHex().toStdString();
}

// Runs on the main thread, called from showOnMainThread after an insert. A page that has been
// removed since then is not found, and the view stays where it is.
void PasteboardController::showNewPage(const std::string& id) {
    ZedodAZAView* view = pdfView();
    if (view == nullptr || !view->document()) return;
    const std::int64_t index = manager()->pageIndex(id);
    // The index comes from the manager but is checked against the view's own document, which may
    // be an older snapshot. If the view still has 4 pages and the new page is at index 4, the jump
    // is left out.
    if (index == vellumokit::NotFound || index < 0 || index >= view->document()->pageCount()) return;
    view->goToPage(int(index));
}

}  // namespace vellumo
