/*
 * Declares a speech output that owns its device object for life and tracks separately whether the
 * stream is open.
 */
#pragma once

#include <atomic>

#include "platform/speech/SpeechOutput.h"

struct audio_object;

namespace platform {

// The desktop's default audio device through pcaudiolib (PulseAudio, ALSA).
class PcAudioOutput final : public SpeechOutput {
public:
    PcAudioOutput();
    ~PcAudioOutput() override;

    bool open(int sampleRate, std::string* error) override;
    bool write(const std::int16_t* samples, std::size_t count) override;
    void drain() override;
    void flush() override;
    void close() override;

private:
    audio_object* device_ = nullptr;
    // Atomic because flush() reads it on the thread that stops the speech.
    std::atomic<bool> opened_{false};
};

}  // namespace platform
