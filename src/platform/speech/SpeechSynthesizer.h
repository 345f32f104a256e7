#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/speech/SpeechOutput.h"

namespace platform {

// Reads text aloud: espeak-ng on one speech thread, in its synchronous mode,
// with the voice of the user's language when espeak-ng has one. One text at
// a time. The text is plain UTF-8, never markup (document text comes from
// outside). Speaking lasts until stopSpeaking() or the end of playback.
class SpeechSynthesizer {
public:
    using OutputFactory = std::function<std::unique_ptr<SpeechOutput>()>;

    // The one synthesiser of the process, made on first use. espeak-ng is
    // one engine per process (it cannot be started twice), so there is no
    // other, and it lives for the run.
    static SpeechSynthesizer& shared();

    SpeechSynthesizer(const SpeechSynthesizer&) = delete;
    SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

    // False (nothing changes) while a text is being spoken. Returns at once.
    bool startSpeaking(const QString& text);
    // Aborts the synthesis and drops what is not played yet; returns once
    // the speech thread has let go of the text.
    void stopSpeaking();
    bool isSpeaking() const;

    // Where the samples go (tests: a buffer); the default plays them on the
    // desktop's audio device. Takes effect with the next text.
    void setOutputFactory(OutputFactory factory);
    // The espeak-ng voice language chosen for a locale name ("de_DE" ->
    // "de"); none when espeak-ng has no voice for it (English then).
    static std::optional<std::string> voiceLanguageFor(const QString& localeName);

private:
    SpeechSynthesizer() = default;
    ~SpeechSynthesizer() = default;
    void run();
    void speak(const QString& text);
    bool deliver(const short* samples, int count);

    friend struct SpeechCallback;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    OutputFactory factory_;
    std::optional<QString> pending_;
    bool speaking_ = false;
    bool cancel_ = false;
    SpeechOutput* output_ = nullptr;  // while a text is spoken
    std::thread thread_;
};

}  // namespace platform
