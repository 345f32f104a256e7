/*
 * Drives the process's one synthesiser from the document's speech commands and keeps, in one
 * process-wide string, the id of the document that last started it. A start records the id before
 * handing over the text, and a stop clears it. The destructor compares that id with its own
 * manager's, so closing one document leaves another's speech running.
 */
#include "app/main_controller/SpeakViewController.h"

#include "app/libs/logging_common/Log.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace vellumo {
namespace {

std::string& currentSpeakingDocumentID() {
    static std::string id;
    return id;
}

platform::SpeechSynthesizer& synthesizer() { return platform::SpeechSynthesizer::shared(); }

}  // namespace

SpeakViewController::SpeakViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                         QObject* parent)
    : PDFViewController(std::move(manager), parent) {
    addAction("doStartSpeaking:", [this](QObject* sender) { doStartSpeaking(sender); });
    addAction("doStopSpeaking:", [this](QObject* sender) { doStopSpeaking(sender); });
    addAction("doSpeak:", [this](QObject* sender) { doSpeak(sender); });
}

SpeakViewController::~SpeakViewController() {
    // The id outlives speech that ended by itself; a match with nothing spoken is harmless, as
    // doStopSpeaking() then returns at once.
    if (!currentSpeakingDocumentID().empty() && currentSpeakingDocumentID() == manager()->id()) {
        SpeakViewController::doStopSpeaking(nullptr);
    }
}

const std::string& SpeakViewController::speakingDocumentID() { return currentSpeakingDocumentID(); }

std::optional<QString> SpeakViewController::speakableText() const {
    const auto document = manager()->document();
    // A missing document, missing text and empty text all become nullopt, so callers need a single
    // test.
    auto text = document ? document->string() : std::nullopt;
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

void SpeakViewController::doStartSpeaking(QObject*) {
    // Speech under way, from whichever document, keeps both the synthesiser and the recorded id.
    if (synthesizer().isSpeaking()) return;
    const auto text = speakableText();
    if (!text) {
        log().warning("No text to speak");
        return;
    }
    log().info("Start speaking");
    currentSpeakingDocumentID() = manager()->id();
    synthesizer().startSpeaking(*text);
}

void SpeakViewController::doStopSpeaking(QObject*) {
    if (!synthesizer().isSpeaking()) return;
    log().info("Stop speaking");
    synthesizer().stopSpeaking();
    currentSpeakingDocumentID().clear();
}

void SpeakViewController::doSpeak(QObject* sender) {
    if (synthesizer().isSpeaking()) {
        doStopSpeaking(sender);
    } else {
        doStartSpeaking(sender);
    }
}

bool SpeakViewController::validateMenuItem(const platform::UserInterfaceItem& item) {
    if (item.action.empty()) return true;
    // Repeats the guards of doStartSpeaking(), so the item is enabled only when the command would
    // act.
    if (item.action == "doStartSpeaking:") return speakableText().has_value() && !synthesizer().isSpeaking();
    if (item.action == "doStopSpeaking:") return synthesizer().isSpeaking();
    if (item.action == "doSpeak:") return speakableText().has_value();
    return PDFViewController::validateMenuItem(item);
}

}  // namespace vellumo
