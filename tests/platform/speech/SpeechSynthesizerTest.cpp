/*
 * Runs the shared speech synthesiser against an in-memory output and checks how long and loud the
 * speech is and when it counts as speaking. Speech goes on beside the test thread, so the tests
 * poll isSpeaking or the buffer's State before they judge; its mutex guards the samples and
 * counts. The synthesiser outlives a single test, so Synthesis puts its output factory in on
 * construction and takes it out again at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/core/PlatformLog.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "support/BufferSpeechOutput.h"

using testsupport::BufferSpeechOutput;

namespace {

const QString kTenWords = "The quick brown fox jumps over the lazy sleeping dog.";

// The process's synthesiser, speaking into a buffer of this test.
struct Synthesis {
    Synthesis() {
        // The lambda keeps its own shared_ptr to the state, so the buffer lives as long as the
        // factory is installed.
        synthesizer.setOutputFactory([state = state] { return std::make_unique<BufferSpeechOutput>(state); });
    }
    ~Synthesis() {
        // Stop before the factory goes, so no speech of this test is left for the next one. This
        // runs even when an ASSERT leaves the test early.
        synthesizer.stopSpeaking();
        synthesizer.setOutputFactory(nullptr);
    }
    std::shared_ptr<BufferSpeechOutput::State> state = std::make_shared<BufferSpeechOutput::State>();
    platform::SpeechSynthesizer& synthesizer = platform::SpeechSynthesizer::shared();

    // Speaks the text to the end and gives its length in seconds.
    double speak(const QString& text) {
        {
            // This lock must end before the wait below, as the same thread locks the mutex again
            // to read the length.
            std::lock_guard lock(state->mutex);
            state->samples.clear();
        }
        EXPECT_TRUE(synthesizer.startSpeaking(text));
        while (synthesizer.isSpeaking()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(state->mutex);
        // Samples over rate: 44100 samples at 22050 give 2.0 seconds. A rate of 0 gives 0 rather
        // than a division by zero.
        return state->sampleRate > 0 ? static_cast<double>(state->samples.size()) / state->sampleRate : 0;
    }
};

void waitFor(const std::function<bool()>& condition) {
    // At most 4000 rounds of 5 ms, about 20 seconds. After a timeout the ASSERT leaves just this
    // function; the calling test goes on with the failure noted.
    for (int i = 0; i < 4000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(condition());
}

}  // namespace

TEST(SpeechSynthesizer, SpeaksAudibleSamplesOfPlausibleLength) {
    Synthesis s;
    const double ten = s.speak(kTenWords);
    EXPECT_GE(ten, 1.0);
    EXPECT_LE(ten, 6.0);
    {
        std::lock_guard lock(s.state->mutex);
        // Compares by magnitude, so -3000 is louder than 2000. An empty buffer gives end(), which
        // the ASSERT stops before it is dereferenced.
        const auto loudest = std::max_element(s.state->samples.begin(), s.state->samples.end(),
                                              [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); });
        ASSERT_NE(loudest, s.state->samples.end());
        EXPECT_GT(std::abs(*loudest), 1000) << "not silence";
        // One drain and no flush mean the text was played out, not cut off. Read before the second
        // text, as speak clears the samples but not these counts.
        EXPECT_EQ(s.state->drains, 1);
        EXPECT_EQ(s.state->flushes, 0);
    }
    const double twenty = s.speak(kTenWords + " " + kTenWords);
    // Twice the words should take about twice as long: if ten take 3 seconds, twenty may take from
    // 4.8 to 7.2.
    EXPECT_GT(twenty / ten, 1.6);
    EXPECT_LT(twenty / ten, 2.4);
}

// Markup is read as text, never obeyed: an SSML break would add seconds.
TEST(SpeechSynthesizer, TextIsPlainNotMarkup) {
    Synthesis s;
    const double plain = s.speak("one two");
    const double marked = s.speak("one <break time=\"5s\"/> two");
    EXPECT_LT(marked, plain + 3.0);
}

TEST(SpeechSynthesizer, OneTextAtATimeUntilPlaybackEndsOrStop) {
    Synthesis s;
    s.state->held = true;  // before the first text: no other thread looks yet
    ASSERT_TRUE(s.synthesizer.startSpeaking(kTenWords));
    EXPECT_TRUE(s.synthesizer.isSpeaking());
    EXPECT_FALSE(s.synthesizer.startSpeaking("another text"));
    waitFor([&] { return s.state->isDraining(); });
    EXPECT_TRUE(s.synthesizer.isSpeaking()) << "the end of playback has not come";
    s.state->release();
    waitFor([&] { return !s.synthesizer.isSpeaking(); });

    // A stop aborts the synthesis and drops the rest at once.
    {
        // The first text may have brought in another thread, so the state is now changed under the
        // lock.
        std::lock_guard lock(s.state->mutex);
        s.state->held = true;
        s.state->samples.clear();
    }
    const std::string long_text = (kTenWords + " ").repeated(30).toStdString();
    ASSERT_TRUE(s.synthesizer.startSpeaking(QString::fromStdString(long_text)));
    // Waits for the first samples, so that the stop lands in the middle of the synthesis and not
    // before it.
    waitFor([&] { return s.state->sampleCount() > 0; });
    s.synthesizer.stopSpeaking();
    EXPECT_FALSE(s.synthesizer.isSpeaking());
    const std::size_t atStop = s.state->sampleCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.state->sampleCount(), atStop) << "no synthesis after the stop";
    // Thirty sentences of, say, 3 seconds would make 90 seconds in full; staying under 60 shows
    // that the rest was not synthesised.
    EXPECT_LT(static_cast<double>(atStop) / s.state->sampleRate, 60.0);
    EXPECT_GE(s.state->flushes, 1);
    s.synthesizer.stopSpeaking();  // nothing to stop: nothing happens
    EXPECT_TRUE(s.synthesizer.startSpeaking("again"));
    // The output is still held from above, so this text could not end without the release.
    s.state->release();
    waitFor([&] { return !s.synthesizer.isSpeaking(); });
}

TEST(SpeechSynthesizer, WithoutAnOutputOneWarningAndTheSpeechEnds) {
    std::vector<std::string> warnings;
    std::mutex mutex;
    platform::setPlatformLogSink([&](std::uint8_t level, std::string_view, std::string_view, std::int64_t,
                                     std::string_view message) {
        std::lock_guard lock(mutex);
        if (level == platform::kPlatformLogWarning) warnings.emplace_back(message);
    });
    Synthesis s;
    s.state->failOpen = true;
    // The start succeeds even so: the failed open shows later, as a warning and an early end of
    // the speech.
    ASSERT_TRUE(s.synthesizer.startSpeaking(kTenWords));
    waitFor([&] { return !s.synthesizer.isSpeaking(); });
    platform::setPlatformLogSink(nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "SpeechSynthesizer: no audio output: no device here");
}
