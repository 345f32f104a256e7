#include "platform/speech/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <QLocale>
#include <QStringList>

#include "platform/core/PlatformLog.h"
#include "platform/speech/PcAudioOutput.h"

namespace platform {

// espeak-ng's callback is a plain function; the synthesiser rides along as
// the text's user data.
struct SpeechCallback {
    static int receive(short* samples, int count, espeak_EVENT* events) {
        auto* synthesizer = events != nullptr ? static_cast<SpeechSynthesizer*>(events->user_data) : nullptr;
        if (synthesizer == nullptr || samples == nullptr || count <= 0) return 0;
        // 1 aborts the synthesis.
        return synthesizer->deliver(samples, count) ? 0 : 1;
    }
};

namespace {

constexpr int kBufferMilliseconds = 100;

// The voice of the user's language ("de_DE": "de-de", then "de"); espeak-ng
// keeps its default, English, when it has none.
void chooseVoice() {
    const QString name = QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    QStringList candidates{name, name.section(QLatin1Char('-'), 0, 0)};
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty() || candidate == QLatin1String("c")) continue;
        const QByteArray language = candidate.toUtf8();
        espeak_VOICE wanted{};
        wanted.languages = language.constData();
        if (espeak_SetVoiceByProperties(&wanted) == EE_OK) return;
    }
}

}  // namespace

SpeechSynthesizer& SpeechSynthesizer::shared() {
    // Never destroyed: the speech thread may still be speaking at exit.
    static auto* synthesizer = new SpeechSynthesizer;
    return *synthesizer;
}

void SpeechSynthesizer::setOutputFactory(OutputFactory factory) {
    std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
}

bool SpeechSynthesizer::startSpeaking(const QString& text) {
    {
        std::lock_guard lock(mutex_);
        if (speaking_) return false;
        speaking_ = true;
        cancel_ = false;
        pending_ = text;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return true;
}

void SpeechSynthesizer::stopSpeaking() {
    std::unique_lock lock(mutex_);
    if (!speaking_) return;
    cancel_ = true;
    pending_.reset();
    if (output_ != nullptr) output_->flush();
    wake_.notify_all();
    idle_.wait(lock, [this] { return !speaking_; });
}

bool SpeechSynthesizer::isSpeaking() const {
    std::lock_guard lock(mutex_);
    return speaking_;
}

void SpeechSynthesizer::run() {
    // Every espeak-ng call is made on this thread.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMilliseconds, nullptr,
                                       espeakINITIALIZE_DONT_EXIT);
    if (rate > 0) {
        espeak_SetSynthCallback(&SpeechCallback::receive);
        chooseVoice();
    } else {
        platformLog(kPlatformLogWarning, "SpeechSynthesizer: espeak-ng cannot be started");
    }
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return pending_.has_value() || speaking_; });
        if (pending_ && rate > 0) {
            const QString text = *pending_;
            pending_.reset();
            OutputFactory factory = factory_;
            lock.unlock();
            std::unique_ptr<SpeechOutput> output =
                factory ? factory() : std::unique_ptr<SpeechOutput>(std::make_unique<PcAudioOutput>());
            std::string error;
            if (!output || !output->open(rate, &error)) {
                platformLog(kPlatformLogWarning, "SpeechSynthesizer: no audio output: " + error);
            } else {
                lock.lock();
                output_ = output.get();
                const bool cancelled = cancel_;
                lock.unlock();
                if (!cancelled) speak(text);
                lock.lock();
                const bool play = !cancel_;
                lock.unlock();
                // Speaking lasts until the last sample has been played.
                if (play) output->drain();
                lock.lock();
                output_ = nullptr;
                lock.unlock();
                output->close();
            }
            output.reset();
            lock.lock();
        } else {
            pending_.reset();
        }
        speaking_ = false;
        cancel_ = false;
        idle_.notify_all();
    }
}

void SpeechSynthesizer::speak(const QString& text) {
    // Plain UTF-8 without SSML or phoneme input: the text comes from documents.
    const QByteArray utf8 = text.toUtf8();
    espeak_Synth(utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                 nullptr, this);
}

bool SpeechSynthesizer::deliver(const short* samples, int count) {
    SpeechOutput* output = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (cancel_) return false;
        output = output_;
    }
    // The output stays alive while this thread speaks; only flush() comes
    // from another thread.
    return output != nullptr && output->write(reinterpret_cast<const std::int16_t*>(samples),
                                              static_cast<std::size_t>(count));
}

}  // namespace platform
