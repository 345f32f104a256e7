/*
 * Collects spoken samples in memory and lets a test decide when playback ends. The output and the
 * test share one State, so the test can inspect it even after the output is gone. Its mutex guards
 * the samples, counters and flags, and its condition variable signals changes to them. With held
 * set, a thread in drain() sleeps until release() or flush() wakes it.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/speech/SpeechOutput.h"

namespace testsupport {

// Speech into memory. While `held`, playback does not end: drain() waits
// until release() or a flush.
class BufferSpeechOutput final : public platform::SpeechOutput {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::int16_t> samples;
        int sampleRate = 0;
        bool held = false;
        bool failOpen = false;
        bool draining = false;
        int opens = 0;
        int flushes = 0;
        int drains = 0;

        void release() {
            {
                // The lock ends before the notification, so a woken thread does not at once block
                // on the mutex.
                std::lock_guard lock(mutex);
                held = false;
            }
            changed.notify_all();
        }
        bool isDraining() {
            std::lock_guard lock(mutex);
            return draining;
        }
        std::size_t sampleCount() {
            std::lock_guard lock(mutex);
            return samples.size();
        }
    };

    explicit BufferSpeechOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool open(int sampleRate, std::string* error) override {
        std::lock_guard lock(state_->mutex);
        // Counts failed attempts too, as it comes before the failOpen test.
        ++state_->opens;
        if (state_->failOpen) {
            *error = "no device here";
            return false;
        }
        state_->sampleRate = sampleRate;
        // A flush stays in force until the next open; without this reset, a held drain() would
        // return at once.
        flushed_ = false;
        return true;
    }
    bool write(const std::int16_t* samples, std::size_t count) override {
        std::lock_guard lock(state_->mutex);
        // Samples from later opens are added to the earlier ones; nothing here clears them.
        state_->samples.insert(state_->samples.end(), samples, samples + count);
        return true;
    }
    void drain() override {
        std::unique_lock lock(state_->mutex);
        ++state_->drains;
        state_->draining = true;
        // Wakes a test that waits on the same condition variable for draining to become true.
        state_->changed.notify_all();
        // Gives up the mutex while asleep, so release() and flush() can take it. When nothing is
        // held, it returns at once.
        state_->changed.wait(lock, [this] { return !state_->held || flushed_; });
        state_->draining = false;
    }
    void flush() override {
        {
            std::lock_guard lock(state_->mutex);
            ++state_->flushes;
            flushed_ = true;
        }
        state_->changed.notify_all();
    }
    void close() override {}

private:
    std::shared_ptr<State> state_;
    bool flushed_ = false;  // under state_->mutex
};

}  // namespace testsupport
