/*
 * Checks the speech commands of several documents that share the one synthesiser of the process.
 * Its sound goes to a buffer whose playback can be held, so speech stays in progress until a test
 * releases or stops it. The tests then compare three things: which commands each document offers,
 * which document is recorded as speaking, and how often the output was flushed. A HeldSpeech
 * object has to exist before a document speaks and be gone before the next test.
 */
#include <gtest/gtest.h>

#include "WorkspaceFixture.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "platform/ui/UserInterfaceItem.h"
#include "support/BufferSpeechOutput.h"
#include "support/LogCapture.h"

using testsupport::BufferSpeechOutput;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::WorkspaceFixture;
using vellumo::SpeakViewController;

namespace {

// The process's synthesiser speaking into a buffer whose playback lasts
// until the test releases it.
struct HeldSpeech {
    HeldSpeech() {
        state->held = true;
        // The factory holds its own shared pointer to the state, so an output still owned by the
        // synthesiser never refers to a destroyed one.
        synthesizer().setOutputFactory([state = state] { return std::make_unique<BufferSpeechOutput>(state); });
    }
    // Playback is released first, then speech is stopped, and the factory goes last, so neither
    // held playback nor this buffer carries over to the next test.
    ~HeldSpeech() {
        state->release();
        synthesizer().stopSpeaking();
        synthesizer().setOutputFactory(nullptr);
    }
    static platform::SpeechSynthesizer& synthesizer() { return platform::SpeechSynthesizer::shared(); }
    std::shared_ptr<BufferSpeechOutput::State> state = std::make_shared<BufferSpeechOutput::State>();
};

// Asks by action name alone, with no menu item behind it, so the answer depends only on the
// controller's state.
bool enabled(WorkspaceFixture& f, const char* action) {
    return f.controller->validateMenuItem(platform::UserInterfaceItem{action, nullptr});
}

struct Enabling {
    bool start, stop, toggle;
    // Comparing the three answers as one value lets a single expectation cover them, and the
    // stream operator below makes a failure readable.
    bool operator==(const Enabling&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Enabling& e) {
    return out << "start " << e.start << ", stop " << e.stop << ", speak " << e.toggle;
}
Enabling enabling(WorkspaceFixture& f) {
    return {enabled(f, "doStartSpeaking:"), enabled(f, "doStopSpeaking:"), enabled(f, "doSpeak:")};
}

}  // namespace

TEST(Speech, OneDocumentSpeaksAndAnyDocumentStopsIt) {
    LogCapture log;
    HeldSpeech speech;
    WorkspaceFixture a(2, false);
    WorkspaceFixture b(1, false);
    EXPECT_EQ(enabling(a), (Enabling{true, false, true}));

    a.controller->tryToPerform("doStartSpeaking:", nullptr);
    EXPECT_TRUE(speech.synthesizer().isSpeaking());
    EXPECT_EQ(SpeakViewController::speakingDocumentID(), a.manager->id());
    // Once the output is draining, only the held playback keeps the speech going, so the checks
    // below cannot race against its end.
    ASSERT_TRUE(spinUntil([&] { return speech.state->isDraining(); }));
    // Starting elsewhere does nothing; every document offers the stop.
    b.controller->doStartSpeaking(nullptr);
    EXPECT_EQ(SpeakViewController::speakingDocumentID(), a.manager->id());
    EXPECT_EQ(enabling(a), (Enabling{false, true, true}));
    EXPECT_EQ(enabling(b), (Enabling{false, true, true}));

    b.controller->tryToPerform("doStopSpeaking:", nullptr);
    EXPECT_FALSE(speech.synthesizer().isSpeaking());
    EXPECT_EQ(SpeakViewController::speakingDocumentID(), "");
    // One stop discards the output once, even though it came from the other document.
    EXPECT_EQ(speech.state->flushes, 1);
    EXPECT_EQ(enabling(a), (Enabling{true, false, true}));

    // doSpeak: toggles.
    b.controller->doSpeak(nullptr);
    EXPECT_EQ(SpeakViewController::speakingDocumentID(), b.manager->id());
    b.controller->doSpeak(nullptr);
    EXPECT_FALSE(speech.synthesizer().isSpeaking());

    const auto infos = log.messages(vellumo::ZvLogLevel_info);
    // The starts are one by the first document and one by the toggle. The refused start from the
    // second document logs nothing, or this would be 3.
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Start speaking"), 2);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Stop speaking"), 2);
}

TEST(Speech, SpeechEndsByItselfAndClosingTheReadDocumentStopsIt) {
    HeldSpeech speech;
    // Held by pointer so that the document can be closed at a chosen moment with reset().
    auto a = std::make_unique<WorkspaceFixture>(1, false);
    a->controller->doStartSpeaking(nullptr);
    ASSERT_TRUE(spinUntil([&] { return speech.state->isDraining(); }));
    speech.state->release();
    // No stop command was given, so the synthesiser has to notice the end of playback by itself.
    ASSERT_TRUE(spinUntil([&] { return !speech.synthesizer().isSpeaking(); }));
    EXPECT_EQ(enabling(*a), (Enabling{true, false, true}));
    EXPECT_EQ(SpeakViewController::speakingDocumentID(), a->manager->id()) << "kept after the end";
    // The closed document is still the recorded speaker here, so only the fact that speech is over
    // keeps its closing from flushing again.
    const int flushes = speech.state->flushes;
    a.reset();
    EXPECT_EQ(speech.state->flushes, flushes) << "closing after the end changes nothing";

    // Closing the document being read stops it; closing another does not.
    {
        // The release above ended the hold, so it is set again for the second half, under the lock
        // that guards the state.
        std::lock_guard lock(speech.state->mutex);
        speech.state->held = true;
    }
    auto reading = std::make_unique<WorkspaceFixture>(1, false);
    auto other = std::make_unique<WorkspaceFixture>(1, false);
    reading->controller->doStartSpeaking(nullptr);
    // The document that is not being read goes first, while speech is running. Closing it must
    // leave the other one's speech alone.
    other.reset();
    EXPECT_TRUE(speech.synthesizer().isSpeaking());
    reading.reset();
    EXPECT_FALSE(speech.synthesizer().isSpeaking());
    EXPECT_EQ(SpeakViewController::speakingDocumentID(), "");
}

TEST(Speech, ADocumentWithoutTextSpeaksNothing) {
    LogCapture log;
    HeldSpeech speech;
    // The false in the page description gives a page without text, which switches off all three
    // commands.
    WorkspaceFixture f(0, false, testsupport::makeNumberedPdf(1, 1, {QSizeF(595, 842), false}));
    EXPECT_EQ(enabling(f), (Enabling{false, false, false}));
    f.controller->doStartSpeaking(nullptr);
    // The methods are called directly, past the disabled menu items. The second call must warn
    // again, so the first attempt may not leave anything behind that blocks it.
    f.controller->doStartSpeaking(nullptr);
    EXPECT_FALSE(speech.synthesizer().isSpeaking());
    const auto warnings = log.messages(vellumo::ZvLogLevel_warning);
    EXPECT_EQ(warnings, (std::vector<std::string>{"No text to speak", "No text to speak"}));
    // Stopping with nothing spoken logs nothing.
    f.controller->doStopSpeaking(nullptr);
    const auto infos = log.messages(vellumo::ZvLogLevel_info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Stop speaking"), 0);

    // Other items are the PDF layer's.
    for (const char* action : {"", "copy:", "doZoomIn:", "doToggleSidebar:"}) {
        const platform::UserInterfaceItem item{action, nullptr};
        // The qualified call bypasses the override and asks the base class itself. Both must agree
        // for each action, the empty name included.
        EXPECT_EQ(f.controller->validateMenuItem(item), f.controller->PDFViewController::validateMenuItem(item))
            << action;
    }
}
