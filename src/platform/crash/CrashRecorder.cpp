/*
 * Writes a small key=value text file when the process dies by a fatal signal or std::terminate,
 * and parses such a file back later. Installing copies the path and the prepared lines into static
 * buffers and remembers the earlier handlers; the new handlers then build the record from those
 * buffers with plain system calls. The signal and the terminate path share one flag, so the first
 * to arrive writes the record and the abort that follows a terminate does not replace it.
 */
#include "platform/crash/CrashRecorder.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Everything the handlers touch is prepared here beforehand.
char gPath[4096];
// gFieldsIndex names the copy a handler reads, while updateFields fills the other one.
char gFields[2][4096];
std::size_t gFieldsLength[2];
std::atomic<int> gFieldsIndex{0};
std::atomic<bool> gInstalled{false};
// Set by whichever path records first. std::abort raises SIGABRT after a terminate, and onSignal
// then finds the flag set and keeps the record with the exception's text.
std::atomic<bool> gRecorded{false};
struct sigaction gPrevious[kSignalCount];
std::terminate_handler gPreviousTerminate = nullptr;
alignas(16) char gAlternateStack[64 * 1024];

void writeAll(int fd, const char* data, std::size_t length) {
    // write may take only part of the data, so the loop goes on from where it stopped; an error or
    // a zero result ends it and leaves the record short.
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written <= 0) return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) {
    if (text) writeAll(fd, text, std::strlen(text));
}

// One line: control characters would break the record's format.
void writeLineText(int fd, const char* text) {
    if (!text) return;
    // Gathers text on the stack, so that a description of any length goes out in blocks of up to
    // 256 bytes instead of one write per character.
    char buffer[256];
    std::size_t used = 0;
    for (const char* p = text; *p; ++p) {
        char c = (static_cast<unsigned char>(*p) < 0x20) ? ' ' : *p;
        buffer[used++] = c;
        if (used == sizeof buffer) {
            writeAll(fd, buffer, used);
            used = 0;
        }
    }
    writeAll(fd, buffer, used);
}

// Fills the buffer from its end: 139 puts '9' at 23, '3' at 22 and '1' at 21, then writes the
// three bytes from 21. The loop runs at least once, so 0 gives "0".
void writeNumber(int fd, long long value) {
    char buffer[24];
    int position = sizeof buffer;
    bool negative = value < 0;
    // Negated as unsigned, because the magnitude of the smallest long long does not fit the signed
    // type.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        buffer[--position] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && position > 1);
    if (negative) buffer[--position] = '-';
    writeAll(fd, buffer + position, sizeof buffer - position);
}

const char* signalDescription(int signal) {
    switch (signal) {
        case SIGSEGV: return "Segmentation fault";
        case SIGBUS: return "Bus error";
        case SIGILL: return "Illegal instruction";
        case SIGFPE: return "Floating-point exception";
        case SIGABRT: return "Aborted";
        case SIGTRAP: return "Trace or breakpoint trap";
        default: return "Fatal signal";
    }
}

void onSignal(int signal, siginfo_t*, void*) {
    if (!gRecorded.exchange(true)) CrashRecorder::writeRecord(signal, nullptr);
    // SA_RESETHAND restored the default action: end the process by this signal.
    ::raise(signal);
}

void onTerminate() {
    const char* description = "std::terminate called";
    const char* what = nullptr;
    // The exception still exists: read its text without copying it.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            what = exception.what();
        } catch (...) {
        }
    }
    // The fixed text stands when there is no current exception or it is not a std::exception.
    CrashRecorder::terminateWithRecord(what ? what : description);
}

}  // namespace

const char* CrashRecorder::signalName(int signal) {
    switch (signal) {
        case 0: return "std::terminate";
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "SIGNAL";
    }
}

std::string CrashRecorder::fieldsText(const std::map<std::string, std::string>& fields) {
    std::string text;
    for (const auto& [key, value] : fields) {
        // A line break inside a value would start a new line for read(), so "a\nb" under the key
        // user becomes "user=a b". Keys are copied unchanged.
        std::string clean = value;
        for (char& c : clean) {
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        text += key + "=" + clean + "\n";
    }
    return text;
}

bool CrashRecorder::install(const std::filesystem::path& recordPath, std::string_view fields) {
    const std::string path = recordPath.string();
    // The path must fit with its terminating zero. A refusal here comes before uninstall, so an
    // earlier installation stays in force.
    if (path.empty() || path.size() >= sizeof gPath) return false;
    // Restores the earlier handlers first; otherwise a second install would save onSignal itself
    // as the previous handler.
    uninstall();
    // Path, lines and the cleared flag are ready before the first handler is set, since a signal
    // may arrive right after that.
    std::memcpy(gPath, path.c_str(), path.size() + 1);
    updateFields(fields);
    gRecorded = false;

    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    sigaltstack(&stack, nullptr);  // a stack overflow still reaches the handler
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &gPrevious[i]);
    }
    gPreviousTerminate = std::set_terminate(onTerminate);
    gInstalled = true;
    return true;
}

void CrashRecorder::updateFields(std::string_view fields) {
    // Writers take turns; a handler reads the buffer not being written, without the lock.
    static std::mutex writers;
    std::lock_guard lock(writers);
    int next = 1 - gFieldsIndex.load();
    // Leaves a byte for the terminating zero. Of 5000 bytes at most 4095 are taken, and the loop
    // below then steps back to just after the last line break among them, or to nothing if there
    // is none.
    std::size_t length = std::min(fields.size(), sizeof gFields[next] - 1);
    // Cut at a line end so that a record never holds half a line.
    while (length > 0 && length < fields.size() && fields[length - 1] != '\n') --length;
    std::memcpy(gFields[next], fields.data(), length);
    gFields[next][length] = 0;
    gFieldsLength[next] = length;
    // Published last, once text and length are complete, so that a handler loading the index finds
    // a finished buffer.
    gFieldsIndex.store(next);
}

void CrashRecorder::uninstall() {
    // A second call does nothing, so it cannot overwrite handlers that were set after the first
    // one.
    if (!gInstalled.exchange(false)) return;
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    std::set_terminate(gPreviousTerminate);
}

bool CrashRecorder::isInstalled() { return gInstalled; }

void CrashRecorder::writeRecord(int signal, const char* description) {
    // The path is empty until the first install, which terminateWithRecord does not require.
    if (gPath[0] == 0) return;
    int fd = ::open(gPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    writeText(fd, "vellumo-crash 1\nsignal=");
    writeNumber(fd, signal);
    writeText(fd, "\nname=");
    writeText(fd, signalName(signal));
    writeText(fd, "\ntime=");
    writeNumber(fd, static_cast<long long>(now.tv_sec));
    writeText(fd, "\ndescription=");
    writeLineText(fd, description ? description : signalDescription(signal));
    writeText(fd, "\n");
    int index = gFieldsIndex.load();
    writeAll(fd, gFields[index], gFieldsLength[index]);
    ::fsync(fd);
    ::close(fd);
}

void CrashRecorder::terminateWithRecord(const char* description) {
    if (!gRecorded.exchange(true)) writeRecord(0, description);
    std::abort();
}

std::optional<CrashRecorder::Record> CrashRecorder::read(const std::filesystem::path& recordPath) {
    std::ifstream in(recordPath);
    std::string line;
    // Only the first line decides whether this is a record; later lines without '=' are skipped.
    if (!in || !std::getline(in, line) || line != "vellumo-crash 1") return std::nullopt;
    Record record;
    while (std::getline(in, line)) {
        // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c".
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "signal") {
            record.signal = std::atoi(value.c_str());
        } else if (key == "name") {
            record.name = value;
        } else if (key == "time") {
            record.time = std::atoll(value.c_str());
        } else if (key == "description") {
            record.description = value;
        } else {
            // Other keys come from the prepared lines. One named like the four keys above would
            // replace that value instead of landing here.
            record.fields[key] = value;
        }
    }
    // A record cut off before its name line still gets a name from the signal number.
    if (record.name.empty()) record.name = signalName(record.signal);
    return record;
}

}  // namespace platform
