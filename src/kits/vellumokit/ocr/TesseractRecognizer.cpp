#include "kits/vellumokit/ocr/TesseractRecognizer.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <leptonica/allheaders.h>

#include <QTransform>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ocr/LineCrew.h"
#include "kits/vellumokit/render/GreyImage.h"
#include "kits/vellumokit/ocr/TessdataFolders.h"

namespace vellumokit {

namespace {

// Tesseract's OpenMP teams have fixed sizes; with several pages recognised at
// once they oversubscribe the processor many times over. OMP_THREAD_LIMIT set
// by the program comes too late (libgomp is loaded with Qt), so each engine
// thread turns nested teams off for itself before it uses Tesseract. The
// OpenMP runtime is the one Tesseract brought in, whichever compiler built
// us, so it is looked up in the process; without one there is nothing to limit.
void limitOpenMPOnThisThread() {
    using SetLevels = void (*)(int);
    static const auto setMaxActiveLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setMaxActiveLevels != nullptr) setMaxActiveLevels(0);
}

struct Engines {
    std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> recognisers;
    std::unique_ptr<tesseract::TessBaseAPI> orientation;
    bool orientationTried = false;
};

Engines& enginesOfThisThread() {
    thread_local Engines engines;
    return engines;
}

std::string keyOf(const TesseractRecognizer::Options& options) {
    return options.folder.string() + '\n' + options.languages + '\n' + (options.dictionary ? "d" : "-");
}

tesseract::TessBaseAPI* engineFor(const TesseractRecognizer::Options& options) {
    Engines& engines = enginesOfThisThread();
    const std::string key = keyOf(options);
    if (auto it = engines.recognisers.find(key); it != engines.recognisers.end()) return it->second.get();
    // A few configurations per thread at most; each holds its models in memory.
    if (engines.recognisers.size() >= 3) engines.recognisers.clear();

    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names, values;
    if (!options.dictionary) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    const std::string folder = options.folder.string();
    if (api->Init(folder.c_str(), options.languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                  false) != 0) {
        keshkit::KeshLog::sharedObject().warning("#ocr Tesseract could not load the languages " + options.languages +
                                                 " from " + folder);
        return nullptr;
    }
    tesseract::TessBaseAPI* raw = api.get();
    engines.recognisers.emplace(key, std::move(api));
    return raw;
}

// Orientation detection needs the "osd" model, looked for in the system's folder.
tesseract::TessBaseAPI* orientationEngine() {
    Engines& engines = enginesOfThisThread();
    if (engines.orientationTried) return engines.orientation.get();
    engines.orientationTried = true;
    auto folder = TessdataFolders::distribution();
    if (!folder || !TessdataFolders::hasModel(*folder, "osd")) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            keshkit::KeshLog::sharedObject().warning("#ocr No orientation model installed, pages are read upright");
        }
        return nullptr;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(folder->string().c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
        keshkit::KeshLog::sharedObject().warning("#ocr The orientation model could not be loaded");
        return nullptr;
    }
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    engines.orientation = std::move(api);
    return engines.orientation.get();
}

// Progress and cancellation of one recognition, reported to the delegate.
// Tesseract's own progress covers word recognition only, so it is spread over
// 10..95 and the steps around it fill the rest; reports only ever rise.
struct Monitor : tesseract::ETEXT_DESC {
    SmartOCRDelegate* delegate = nullptr;
    int reported = -1;
    int words = 0;
    bool cancelled = false;

    void report(int value) {
        value = std::clamp(value, 0, 100);
        if (value <= reported) return;
        reported = value;
        if (delegate != nullptr) delegate->progressOCRWithProgress(value, words);
    }
    bool askCancelled() {
        if (!cancelled && delegate != nullptr && delegate->isCancelledOCR()) cancelled = true;
        return cancelled;
    }

    static bool onCancel(void* self, int words) {
        auto* monitor = static_cast<Monitor*>(self);
        monitor->words = words;
        return monitor->askCancelled();
    }
    static bool onProgress(tesseract::ETEXT_DESC* desc, int, int, int, int) {
        auto* monitor = static_cast<Monitor*>(desc);
        monitor->report(10 + monitor->progress * 85 / 100);
        return true;
    }
};

double dpiOf(const QImage& image) {
    const double dpi = image.dotsPerMeterX() * 0.0254;
    return dpi >= 50 && dpi <= 2400 ? dpi : 0;
}

constexpr double kOrientationDpi = 150;

// Degrees the image must be turned clockwise so that its text stands upright.
int uprightRotation(tesseract::TessBaseAPI* osd, const QImage& grey, int dpi) {
    if (osd == nullptr) return 0;
    // Orientation needs no fine detail: half of a 300-dpi scan is plenty and
    // a quarter of the work.
    QImage small = grey;
    if (dpi > kOrientationDpi) {
        small = GreyImage::scaledDown(grey, kOrientationDpi / dpi);
        if (small.isNull()) return 0;
        dpi = static_cast<int>(kOrientationDpi);
    }
    // Orientation detection takes the resolution from the image itself.
    Pix* pix = pixCreate(small.width(), small.height(), 8);
    if (pix == nullptr) return 0;
    const int wordsPerLine = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (int y = 0; y < small.height(); ++y) {
        const uchar* source = small.constScanLine(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < small.width(); ++x) SET_DATA_BYTE(line, x, source[x]);
    }
    pixSetResolution(pix, dpi, dpi);
    osd->SetImage(pix);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    const bool found = osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    osd->Clear();
    pixDestroy(&pix);
    // A weak vote (little text, pictures) keeps the page as it is.
    if (!found || confidence < 1.5f) return 0;
    // Tesseract names the angle the text is turned clockwise; undo it.
    return (360 - ((degrees % 360) + 360) % 360) % 360;
}

// Appends the words of the engine's result: boxes in the engine's image
// (offset by `origin` within the work image) mapped back by `fromWork` into
// the caller's image of `bounds`; lines numbered from `firstLine`. Returns
// the number of lines seen.
int collectWords(tesseract::TessBaseAPI* api, QPoint origin, const QTransform& fromWork, const QRectF& bounds,
                 int firstLine, int orientation, std::vector<SmartFoundWord>& words) {
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    int line = -1;
    if (!it) return 0;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text) continue;
        std::string word(text.get());
        word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '\n' || c == '\r'; }),
                   word.end());
        if (word.find_first_not_of(' ') == std::string::npos) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
        SmartFoundWord found;
        found.text = std::move(word);
        found.box = fromWork.mapRect(QRectF(left + origin.x(), top + origin.y(), right - left, bottom - top))
                        .intersected(bounds);
        found.confidence = std::clamp(static_cast<double>(it->Confidence(tesseract::RIL_WORD)), 0.0, 100.0);
        found.line = firstLine + std::max(line, 0);
        found.orientation = orientation;
        words.push_back(std::move(found));
    } while (it->Next(tesseract::RIL_WORD));
    return line + 1;
}

// The padding Tesseract gives the image of a line it reads (kImagePadding).
constexpr int kLinePadding = 4;

// The text lines the layout analysis of the engine's image found, in reading
// order, each as the part of the image that the whole page's recognition
// would read for it: the line's box reaching down to its row's descender
// line and up to its ascender line at the middle of the line, padded and
// within the image. The same pixels then reach the same network, so a line
// read on its own gives the words of the whole page; a tighter crop flips a
// letter's case now and then. None when the page holds anything but
// upright, left-to-right horizontal text, which the whole page's
// recognition then handles (reusing this layout).
std::optional<std::vector<QRect>> uprightTextLines(tesseract::TessBaseAPI* api, QSize size) {
    std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
    std::vector<QRect> lines;
    if (!it) return lines;  // nothing on the page
    do {
        if (!PTIsTextType(it->BlockType())) continue;
        tesseract::Orientation orientation;
        tesseract::WritingDirection direction;
        tesseract::TextlineOrder order;
        float deskew = 0;
        it->Orientation(&orientation, &direction, &order, &deskew);
        if (orientation != tesseract::ORIENTATION_PAGE_UP || direction != tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT ||
            order != tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM) {
            return std::nullopt;
        }
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
            float height = 0, descenders = 0, ascenders = 0;
            it->RowAttributes(&height, &descenders, &ascenders);
            const float xHeight = height - ascenders + descenders;
            const float middle = (left + right) / 2.0f;
            const float baseline =
                x2 != x1 ? y1 + (y2 - y1) * (middle - x1) / static_cast<float>(x2 - x1) : static_cast<float>(y1);
            // Tesseract's arithmetic in its own coordinates (y upwards), in ours.
            bottom = std::max(bottom, static_cast<int>(baseline - descenders));
            top = std::min(top, static_cast<int>(baseline - (xHeight + ascenders)));
        }
        const QRect line = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                               .adjusted(-kLinePadding, -kLinePadding, kLinePadding, kLinePadding)
                               .intersected(QRect(QPoint(0, 0), size));
        if (!line.isEmpty()) lines.push_back(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// Each line read as a single line by the engine of whichever crew thread
// takes it, from the part of the page that uprightTextLines gives. Layout
// analysis stays once per page.

struct SharedLines {
    const QImage& grey;
    int dpi;
    const TesseractRecognizer::Options& options;
    SmartOCRDelegate* delegate;
    const std::vector<QRect>& lines;
    std::vector<std::vector<SmartFoundWord>> words;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> finished{0};

    bool askCancelled() {
        if (!cancelled.load() && delegate != nullptr && delegate->isCancelledOCR()) cancelled.store(true);
        return cancelled.load();
    }
    static bool onCancel(void* self, int) { return static_cast<SharedLines*>(self)->askCancelled(); }

    // Runs on any crew thread, so nothing may escape it.
    void recognise(std::size_t index, const QTransform& fromWork, const QRectF& bounds, int orientation) {
        try {
            read(index, fromWork, bounds, orientation);
        } catch (...) {
            failed.store(true);
        }
    }

    void read(std::size_t index, const QTransform& fromWork, const QRectF& bounds, int orientation) {
        if (askCancelled() || failed.load()) return;
        limitOpenMPOnThisThread();
        tesseract::TessBaseAPI* engine = engineFor(options);
        if (engine == nullptr) {
            failed.store(true);
            return;
        }
        const QRect box = lines[index].intersected(grey.rect());
        if (box.isEmpty()) return;
        engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        engine->SetImage(grey.constBits() + static_cast<std::ptrdiff_t>(box.y()) * grey.bytesPerLine() + box.x(),
                         box.width(), box.height(), 1, static_cast<int>(grey.bytesPerLine()));
        engine->SetSourceResolution(dpi);
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &SharedLines::onCancel;
        monitor.cancel_this = this;
        if (engine->Recognize(&monitor) != 0) {
            if (!askCancelled()) failed.store(true);
        } else if (!askCancelled()) {
            collectWords(engine, box.topLeft(), fromWork, bounds, static_cast<int>(index), orientation, words[index]);
        }
        engine->Clear();
    }
};

// Not yet detected: the page is read as it stands first.
constexpr int kUnknownRotation = -1;

// Words read from a page turned wrongly are garbage of low confidence
// (a mean under 20 on upside-down text, over 95 upright), so a page whose
// words are many and mostly sure stands upright.
bool confidentlyUpright(const std::vector<SmartFoundWord>& words) {
    constexpr std::size_t kEnoughWords = 20;
    constexpr double kSureMean = 70;
    if (words.size() < kEnoughWords) return false;
    double sum = 0;
    for (const auto& word : words) sum += word.confidence;
    return sum / static_cast<double>(words.size()) >= kSureMean;
}

}  // namespace

bool TesseractRecognizer::prepare(const Options& options) {
    limitOpenMPOnThisThread();
    return engineFor(options) != nullptr;
}

std::optional<SmartFoundPage> TesseractRecognizer::recognize(const QImage& image, const Options& options,
                                                             SmartOCRDelegate* delegate) {
    auto& log = keshkit::KeshLog::sharedObject();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        log.warning("#ocr Cannot recognise an empty image");
        return std::nullopt;
    }
    if (image.width() > kMaxSide || image.height() > kMaxSide ||
        static_cast<long long>(image.width()) * image.height() > kMaxPixels) {
        log.warning("#ocr Image too large to recognise: " + std::to_string(image.width()) + " x " +
                    std::to_string(image.height()) + " pixels");
        return std::nullopt;
    }

    Monitor monitor;
    monitor.delegate = delegate;
    monitor.cancel = &Monitor::onCancel;
    monitor.cancel_this = &monitor;
    monitor.progress_callback2 = &Monitor::onProgress;
    monitor.report(0);
    if (monitor.askCancelled()) return std::nullopt;

    limitOpenMPOnThisThread();
    tesseract::TessBaseAPI* api = engineFor(options);
    if (api == nullptr) return std::nullopt;

    const double knownDpi = dpiOf(image);
    const double dpi = knownDpi > 0 ? knownDpi : 300;
    QImage grey = GreyImage::fromImage(image);
    if (grey.isNull()) {
        log.warning("#ocr Not enough memory to prepare the image");
        return std::nullopt;
    }
    // The fast setting reads a smaller image: about 200 dpi is still enough for body text.
    const double scale = options.accurate ? 1.0 : std::min(1.0, 200.0 / dpi);
    if (scale < 1.0) grey = GreyImage::scaledDown(grey, scale);
    if (grey.isNull()) return std::nullopt;
    const int workDpi = static_cast<int>(dpi * grey.width() / image.width() + 0.5);
    QTransform toWork = QTransform::fromScale(static_cast<double>(grey.width()) / image.width(),
                                              static_cast<double>(grey.height()) / image.height());
    monitor.report(2);

    SmartFoundPage page;
    page.imageSize = image.size();
    page.dpi = knownDpi;
    page.language = options.languages;
    const QRectF bounds(0, 0, image.width(), image.height());

    LineCrew* crew = delegate != nullptr && options.accurate ? delegate->lineCrew() : nullptr;
    // Without a crew the orientation comes first, as ever. With one, nearly
    // every page stands upright and its words say so with high confidence:
    // orientation detection (a fifth of a page's work) is asked only when
    // they do not, or when the layout finds no plain upright lines.
    int rotation = crew != nullptr ? kUnknownRotation : uprightRotation(orientationEngine(), grey, workDpi);
    auto detectRotation = [&] {
        limitOpenMPOnThisThread();
        rotation = uprightRotation(orientationEngine(), grey, workDpi);
    };

    // The words of the page turned by `turn`; none on failure or
    // cancellation, and `turned` when it turns out to need turning first.
    auto readWords = [&](int turn, bool& turned) -> std::optional<std::vector<SmartFoundWord>> {
        QImage work = grey;
        QTransform toTurned = toWork;
        if (turn != 0) {
            QTransform rotate;
            rotate.rotate(turn);
            // The exact turn of the pixels, offsets included.
            toTurned = toWork * QImage::trueMatrix(rotate, grey.width(), grey.height());
            work = GreyImage::rotated(grey, turn);
            if (work.isNull()) return std::nullopt;
        }
        const QTransform fromWork = toTurned.inverted();
        const int orientation = (360 - turn) % 360;
        monitor.report(8);
        if (monitor.askCancelled()) return std::nullopt;

        std::vector<SmartFoundWord> words;
        api->SetPageSegMode(options.accurate ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
        api->SetImage(work.constBits(), work.width(), work.height(), 1, static_cast<int>(work.bytesPerLine()));
        api->SetSourceResolution(workDpi);
        std::optional<std::vector<QRect>> lines;
        if (crew != nullptr) lines = uprightTextLines(api, work.size());
        if (lines) {
            api->Clear();
            monitor.report(10);
            SharedLines shared{work, workDpi, options, delegate, *lines, {}};
            shared.words.resize(lines->size());
            const auto owner = std::this_thread::get_id();
            crew->share(lines->size(), [&](std::size_t index) {
                shared.recognise(index, fromWork, bounds, orientation);
                const std::size_t finished = ++shared.finished;
                // The monitor is the page thread's alone.
                if (std::this_thread::get_id() == owner) {
                    monitor.report(10 + static_cast<int>(85 * finished / lines->size()));
                }
            });
            if (shared.cancelled.load() || monitor.askCancelled()) return std::nullopt;
            if (shared.failed.load()) {
                log.warning("#ocr Tesseract failed to recognise the image");
                return std::nullopt;
            }
            for (auto& lineWords : shared.words) {
                for (auto& word : lineWords) words.push_back(std::move(word));
            }
            return words;
        }
        if (rotation == kUnknownRotation) {
            // No plain upright lines (a sideways page, vertical text): the
            // orientation decides before the whole page is read.
            detectRotation();
            if (rotation != 0) {
                api->Clear();
                turned = true;
                return words;
            }
        }
        // The whole page on this thread, on the layout already made.
        const int status = api->Recognize(&monitor);
        if (monitor.cancelled || monitor.askCancelled()) {
            api->Clear();
            return std::nullopt;
        }
        if (status != 0) {
            api->Clear();
            log.warning("#ocr Tesseract failed to recognise the image");
            return std::nullopt;
        }
        collectWords(api, QPoint(0, 0), fromWork, bounds, 0, orientation, words);
        api->Clear();
        return words;
    };

    for (;;) {
        bool turned = false;
        auto words = readWords(std::max(rotation, 0), turned);
        if (!words) return std::nullopt;
        if (turned) continue;  // read again, standing
        if (rotation == kUnknownRotation && !confidentlyUpright(*words)) {
            detectRotation();
            if (rotation != 0) continue;
        }
        page.words = std::move(*words);
        break;
    }
    page.text = SmartFoundPage::textFromWords(page.words);
    monitor.words = static_cast<int>(page.words.size());
    monitor.report(100);
    return page;
}

}  // namespace vellumokit
