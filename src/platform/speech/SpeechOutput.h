#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Where synthesised speech goes: 16-bit mono samples. Used by the speech
// thread, except flush(), which the thread that stops the speech calls.
class SpeechOutput {
public:
    virtual ~SpeechOutput() = default;
    // False, with the reason, when there is nowhere to play.
    virtual bool open(int sampleRate, std::string* error) = 0;
    // Blocks while the device is full; false when the samples cannot go.
    virtual bool write(const std::int16_t* samples, std::size_t count) = 0;
    // Returns once everything written has been played.
    virtual void drain() = 0;
    // Any thread: drops what is not played yet, at once; a write or drain
    // under way returns.
    virtual void flush() = 0;
    virtual void close() = 0;
};

}  // namespace platform
