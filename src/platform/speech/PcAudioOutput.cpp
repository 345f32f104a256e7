/*
 * Plays 16-bit mono samples through one pcaudiolib device object, made in the constructor and kept
 * until destruction, while the stream on it is opened and closed separately. The opened_ flag
 * gates the stream calls: without a successful open(), write() returns false and drain(), flush()
 * and close() do nothing.
 */
#include "platform/speech/PcAudioOutput.h"

#include <pcaudiolib/audio.h>

#include "platform/core/BundleInfo.h"

namespace platform {

PcAudioOutput::PcAudioOutput() {
    device_ = create_audio_device_object(nullptr, mainBundleInfo().name.c_str(), "Speech");
}

PcAudioOutput::~PcAudioOutput() {
    close();
    if (device_ != nullptr) audio_object_destroy(device_);
}

bool PcAudioOutput::open(int sampleRate, std::string* error) {
    if (device_ == nullptr) {
        *error = "no audio device";
        return false;
    }
    const int status = audio_object_open(device_, AUDIO_OBJECT_FORMAT_S16LE, static_cast<uint32_t>(sampleRate), 1);
    if (status != 0) {
        *error = audio_object_strerror(device_, status);
        return false;
    }
    opened_ = true;
    return true;
}

bool PcAudioOutput::write(const std::int16_t* samples, std::size_t count) {
    // pcaudiolib counts bytes, not samples: 1000 samples are 2000 bytes.
    return opened_ && audio_object_write(device_, samples, count * sizeof(std::int16_t)) == 0;
}

void PcAudioOutput::drain() {
    if (opened_) audio_object_drain(device_);
}

void PcAudioOutput::flush() {
    if (opened_) audio_object_flush(device_);
}

void PcAudioOutput::close() {
    // The exchange clears the flag and tests its old value in one step, so a repeated close(),
    // such as the destructor's, does nothing.
    if (opened_.exchange(false)) audio_object_close(device_);
}

}  // namespace platform
