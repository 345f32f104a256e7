/*
 * Opens, scans with and closes one SANE scanner by splitting each request in two: a block on the
 * SANE thread makes the slow calls, then a block on the main queue updates the device and reports
 * the outcome. Both sides share State through a shared pointer, so queued work can outlive the
 * device, and the main-queue half does nothing once the device is gone. A scan applies its
 * settings, gathers frames until a page is complete, encodes it as PNG and, with a feeder, goes
 * round again. The design relies on blocks running in the order they were queued.
 */
#include "platform/scan/ScannerDevice.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPointer>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/MainQueue.h"
#include "platform/core/PlatformLog.h"
#include <sane/saneopts.h>

#include "platform/scan/SaneFrameAssembler.h"
#include "platform/scan/SaneOptions.h"
#include "platform/scan/SaneStatus.h"
#include "platform/scan/SaneThread.h"
#include "platform/scan/ScanError.h"

namespace platform {

// What the SANE thread works on; the device keeps it, queued blocks share it.
struct ScannerDevice::State {
    // Written in the constructor before any block is queued and not changed afterwards, so the
    // SANE thread can read it without a lock.
    QByteArray name;
    SANE_Handle handle = nullptr;  // SANE thread only
    // Raised on the main thread and polled on the SANE thread between reads and between warm-up
    // tries; requestScan lowers it again for the next scan.
    std::atomic<bool> cancel{false};
};

namespace {

// The most bytes asked of one sane_read. It also sets how quickly a cancel takes effect, since the
// flag is looked at between reads.
constexpr std::size_t kChunk = 256 * 1024;
constexpr int kWarmUpSeconds = 60;

// A name that starts with "net:" gets 0x200 in place of Device::local; the two are never combined.
unsigned typeBits(const QString& saneName) {
    // SANE's net backend reaches scanners of other machines.
    const bool remote = saneName.startsWith(QLatin1String("net:"));
    return Device::scanner | (remote ? 0x200u : unsigned(Device::local));
}

// An empty array means that encoding failed; requestScan turns that into an out-of-memory error.
QByteArray pngData(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return {};
    return data;
}

// A new file in the folder, never an existing one: "Scan 1.png", "Scan 2.png"…
QString writeNewFile(const QString& folder, const QByteArray& data) {
    // The result is the path of the file, or an empty string when the folder cannot be written to
    // or all names from 1 to 99999 are taken.
    QDir dir(folder);
    for (int n = 1; n < 100000; ++n) {
        QFile file(dir.filePath(QStringLiteral("Scan %1.png").arg(n)));
        if (file.exists()) continue;
        // NewOnly makes the open itself fail on an existing file, which covers the gap between the
        // exists() test and this line.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists()) continue;  // someone else took the name meanwhile
            return {};
        }
        // If fewer bytes are accepted than the data holds, the partial file is removed, and the
        // empty path makes the caller hand on the bytes instead.
        if (file.write(data) != data.size()) {
            file.remove();
            return {};
        }
        return file.fileName();
    }
    return {};
}

// sane_start, asked again each second while the scanner warms up.
SANE_Status start(SANE_Handle handle, const std::atomic<bool>& cancel) {
    // One call now and up to 60 more, a second apart: a scanner that is still not ready after
    // about a minute returns SANE_STATUS_WARMING_UP to the caller.
    SANE_Status status = sane_start(handle);
    for (int waited = 0; status == SANE_STATUS_WARMING_UP && waited < kWarmUpSeconds && !cancel; ++waited) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        status = sane_start(handle);
    }
    return status;
}

// Empty strings and zeros mean "leave the backend's value alone". The order matters, because
// setting one SANE option can change which others are available and what range they take: the
// source, mode and depth go first, the geometry late.
void applySettings(SANE_Handle handle, const ScanSettings& s) {
    if (!s.source.isEmpty()) saneoptions::set(handle, SANE_NAME_SCAN_SOURCE, s.source);
    if (s.duplex) {
        // Backends do not agree on a name for two-sided scanning, so both options are tried.
        saneoptions::set(handle, "adf-mode", QStringLiteral("Duplex"));
        saneoptions::set(handle, "duplex", QStringLiteral("yes"));
    }
    if (!s.mode.isEmpty()) saneoptions::set(handle, SANE_NAME_SCAN_MODE, s.mode);
    if (s.depth > 0) saneoptions::set(handle, SANE_NAME_BIT_DEPTH, QString::number(s.depth));
    // Test settings first: some (hand-scanner) change the geometry's range.
    for (const auto& [name, value] : s.extraOptions) saneoptions::set(handle, name.toUtf8().constData(), value);
    if (s.resolution > 0) saneoptions::set(handle, SANE_NAME_SCAN_RESOLUTION, QString::number(s.resolution));
    // Read only after the settings above, so that the area limits used below are the ones now in
    // force.
    const ScannerOptions options = saneoptions::read(handle);
    if (!options.maximumArea.isEmpty()) {
        // An empty request means the whole area from 0,0. Otherwise the far corner is cut to the
        // device's limit: 210 × 297 at 0,0 on an area of 215.9 × 296 sets the bottom right corner
        // to 210 and 296.
        const QSizeF area = s.area.isEmpty() ? options.maximumArea : s.area;
        const double left = s.area.isEmpty() ? 0 : s.origin.x();
        const double top = s.area.isEmpty() ? 0 : s.origin.y();
        saneoptions::set(handle, SANE_NAME_SCAN_TL_X, QString::number(left));
        saneoptions::set(handle, SANE_NAME_SCAN_TL_Y, QString::number(top));
        saneoptions::set(handle, SANE_NAME_SCAN_BR_X,
                         QString::number(std::min(left + area.width(), options.maximumArea.width())));
        saneoptions::set(handle, SANE_NAME_SCAN_BR_Y,
                         QString::number(std::min(top + area.height(), options.maximumArea.height())));
    }
    // Test settings have the last word, geometry included.
    for (const auto& [name, value] : s.extraOptions) saneoptions::set(handle, name.toUtf8().constData(), value);
}

}  // namespace

// trimmed() drops the blank that is left over when the vendor or the model is empty.
ScannerDevice::ScannerDevice(QString saneName, QString vendor, QString model, QString saneType)
    : Device(saneName, (vendor + QLatin1Char(' ') + model).trimmed(), typeBits(saneName)),
      state_(std::make_shared<State>()) {
    Q_UNUSED(saneType);
    state_->name = saneName.toUtf8();
}

ScannerDevice::~ScannerDevice() {
    // A handle still open is closed on the SANE thread, after queued work.
    state_->cancel = true;
    // The block holds its own reference to the state and must not capture this, which is gone by
    // the time the block runs.
    SaneThread::shared().async([state = state_] {
        if (state->handle != nullptr) {
            sane_cancel(state->handle);
            sane_close(state->handle);
            state->handle = nullptr;
            SaneThread::shared().handleClosed();
        }
    });
}

QString ScannerDevice::downloadsDirectory() const {
    if (!downloadsDirectory_.isEmpty()) return downloadsDirectory_;
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

void ScannerDevice::requestOpenSession() {
    // opening_ covers the time between the request and the reply on the main queue, so a second
    // call cannot queue another sane_open.
    if (opening_ || hasOpenSession()) return;
    opening_ = true;
    // The pointer turns null when the device is destroyed. The blocks look at it only on the main
    // queue, the thread that owns the device, so it cannot vanish between the test and the use.
    QPointer<ScannerDevice> self(this);
    SaneThread::shared().async([self, state = state_] {
        std::optional<Error> error;
        ScannerOptions options;
        // A handle that is already open is kept and only its options are read again. Opening over
        // it would lose the old handle and upset the count that reinitialise() depends on.
        if (state->handle == nullptr) {
            SANE_Handle handle = nullptr;
            const SANE_Status status = sane_open(state->name.constData(), &handle);
            if (status == SANE_STATUS_GOOD) {
                state->handle = handle;
                SaneThread::shared().handleOpened();
            } else {
                error = errorForSaneStatus(status, SaneCall::open);
            }
        }
        if (!error) options = saneoptions::read(state->handle);
        MainQueue::async([self, error, options] {
            if (self.isNull()) return;
            self->opening_ = false;
            if (!error) {
                // The unit and its options are in place before finishOpening reports, because a
                // listener such as the scanner view fills its controls from them in reply.
                if (!self->unit_) self->unit_ = std::make_unique<ScannerFunctionalUnit>();
                self->unit_->setOptions(options);
            }
            self->finishOpening(error);
        });
    });
}

void ScannerDevice::requestCloseSession() {
    // A session that is still opening may be closed too: the close block then queues behind the
    // open one and finds its handle.
    if (!hasOpenSession() && !opening_) return;
    // Makes a running scan stop early, so that the close block behind it gets its turn.
    state_->cancel = true;
    QPointer<ScannerDevice> self(this);
    SaneThread::shared().async([self, state = state_] {
        if (state->handle != nullptr) {
            sane_close(state->handle);
            state->handle = nullptr;
            SaneThread::shared().handleClosed();
        }
        MainQueue::async([self] {
            if (self.isNull()) return;
            if (self->unit_) self->unit_->setScanInProgress(false);
            // From here on selectedFunctionalUnit() is null and requestScan returns at once, until
            // a new session is opened.
            self->unit_.reset();
            self->finishClosing(std::nullopt);
        });
    });
}

void ScannerDevice::cancelScan() { state_->cancel = true; }

void ScannerDevice::requestScan(const ScanSettings& settings) {
    if (!unit_ || unit_->scanInProgress()) return;
    // Image plugins are found here, on the main thread, once: the SANE thread
    // then only encodes.
    static const bool pluginsKnown = !QImageWriter::supportedImageFormats().isEmpty();
    Q_UNUSED(pluginsKnown);
    unit_->setScanInProgress(true);
    // Lowered here and not inside the block: a cancel that arrives while the block still waits in
    // the queue must not be wiped out.
    state_->cancel = false;
    // The block works on this copy, so a later change of transfer mode or folder does not affect a
    // scan under way.
    ScanSettings s = settings;
    s.fileBased = transferMode_ == TransferMode::fileBased;
    if (s.fileBased && s.downloadsDirectory.isEmpty()) s.downloadsDirectory = downloadsDirectory();
    QPointer<ScannerDevice> self(this);
    SaneThread::shared().async([self, state = state_, s] {
        std::optional<Error> error;
        SANE_Handle handle = state->handle;
        // Without a handle there is nothing to scan with; the error keeps the loop from starting,
        // and the result still goes through finishScan so that the busy state ends.
        if (handle == nullptr) {
            error = errorForSaneStatus(SANE_STATUS_IO_ERROR, SaneCall::start);
        } else {
            applySettings(handle, s);
        }
        // Read back instead of taken from the settings, since a backend may round the value it is
        // given; 0 stands for a resolution that could not be read.
        const double dpi = handle ? saneoptions::number(handle, SANE_NAME_SCAN_RESOLUTION).value_or(0) : 0;
        const bool feeder = ScannerOptions::isFeeder(s.source);
        // Counts finished pages. A negative value marks a feeder that ran empty in the middle of a
        // sheet.
        int pages = 0;
        std::vector<SANE_Byte> buffer(kChunk);
        while (!error) {
            if (state->cancel) {
                error = errorForSaneStatus(SANE_STATUS_CANCELLED, SaneCall::read);
                break;
            }
            SANE_Status status = start(handle, state->cancel);
            if (status == SANE_STATUS_NO_DOCS && pages > 0) break;  // the feeder's batch is done
            if (status != SANE_STATUS_GOOD) {
                // With no page finished, SANE_STATUS_NO_DOCS is a real error and not the end of a
                // batch; firstStart lets the error mapping tell the two apart.
                error = errorForSaneStatus(status, pages == 0 ? SaneCall::firstStart : SaneCall::start);
                break;
            }
            SaneFrameAssembler page;
            while (!error && !page.isComplete()) {
                SANE_Parameters parameters{};
                // Asked again for each frame, because SANE guarantees these values only once
                // sane_start has run.
                status = sane_get_parameters(handle, &parameters);
                if (status != SANE_STATUS_GOOD) {
                    error = errorForSaneStatus(status, SaneCall::read);
                    break;
                }
                auto result = page.beginFrame(parameters);
                // One set of tests serves both results: that of beginFrame before the first read,
                // and that of append before each later one.
                for (;;) {
                    if (result == SaneFrameAssembler::Result::inconsistent) {
                        error = scanerror::make(scanerror::kScannerDomain, scanerror::kInconsistentBitdepth,
                                                QString::fromUtf8(sane_strstatus(SANE_STATUS_INVAL)));
                        break;
                    }
                    if (result == SaneFrameAssembler::Result::tooLarge) {
                        error = errorForSaneStatus(SANE_STATUS_NO_MEM, SaneCall::read);
                        break;
                    }
                    if (state->cancel || SaneThread::isExiting()) {
                        error = errorForSaneStatus(SANE_STATUS_CANCELLED, SaneCall::read);
                        break;
                    }
                    SANE_Int length = 0;
                    status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
                    // This ends one frame, not necessarily the page; isComplete() below decides
                    // whether another pass follows.
                    if (status == SANE_STATUS_EOF) break;
                    if (status == SANE_STATUS_NO_DOCS && pages > 0) {
                        // The feeder ran out while this sheet was read.
                        status = SANE_STATUS_EOF;
                        // After three good pages 3 becomes -3: both outer loops are left without
                        // an error, the unfinished sheet is dropped and the three delivered pages
                        // stand.
                        pages = -pages;
                        break;
                    }
                    if (status != SANE_STATUS_GOOD) {
                        error = errorForSaneStatus(status, SaneCall::read);
                        break;
                    }
                    // A read may bring fewer bytes than asked for, so only length bytes are passed
                    // on; the rest of the buffer is left from earlier reads.
                    result = page.append(buffer.data(), std::size_t(length));
                }
                if (error || pages < 0) break;
                page.endFrame();
                if (!page.isComplete()) {
                    status = sane_start(handle);  // the next pass of a three-pass scan
                    if (status != SANE_STATUS_GOOD) error = errorForSaneStatus(status, SaneCall::start);
                }
            }
            if (pages < 0) break;
            if (error) break;
            const auto image = page.image(dpi);
            if (!image) {
                error = errorForSaneStatus(SANE_STATUS_NO_MEM, SaneCall::read);
                break;
            }
            const QByteArray png = pngData(*image);
            if (png.isEmpty()) {
                error = errorForSaneStatus(SANE_STATUS_NO_MEM, SaneCall::read);
                break;
            }
            QString path;
            if (s.fileBased) {
                path = writeNewFile(s.downloadsDirectory, png);
                if (path.isEmpty()) {
                    platformLog(kPlatformLogWarning, "Scanner: could not write the scan into the chosen folder; handing it on as data");
                }
            }
            ++pages;
            // Pages and the final result use the same queue, so the pages come before finishScan.
            // A page carries either a path or its data, not both.
            MainQueue::async([self, path, png] {
                if (!self.isNull()) self->deliverPage(path, path.isEmpty() ? png : QByteArray());
            });
            if (!feeder) break;
        }
        if (handle != nullptr) {
            // Backends end their reader threads with asynchronous cancellation
            // (sanei_thread); a reader cancelled while it allocates or exits
            // leaves the allocator's lock taken for good. A stop before the
            // end of the data gives the reader a moment to block in its pipe
            // or finish first.
            if (error) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Needed after a successful scan as well: SANE expects sane_cancel once no more frames
            // are wanted, and the next scan sets options on this same handle.
            sane_cancel(handle);
        }
        MainQueue::async([self, error] {
            if (!self.isNull()) self->finishScan(error);
        });
    });
}

void ScannerDevice::deliverPage(const QString& path, const QByteArray& data) { emit didScanToURL(path, data); }

void ScannerDevice::finishScan(const std::optional<Error>& error) {
    // The unit is made idle before the signal goes out, so that a receiver sees the scan as over
    // and may start the next one. It is null if the session was closed in the meantime.
    if (unit_) unit_->setScanInProgress(false);
    emit didCompleteScanWithError(error);
}

}  // namespace platform
