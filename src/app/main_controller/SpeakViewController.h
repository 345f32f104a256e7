#pragma once

#include <QString>
#include <optional>
#include <string>

#include "app/main_controller/PDFViewController.h"

namespace vellumo {

// The speech layer of the document's controller: reading the document's
// text aloud. All documents share the process's one synthesiser, so one text
// is spoken at a time; any document's stop command ends it. Menu items it
// does not answer itself go to the PDF layer. Main thread only.
class SpeakViewController : public PDFViewController {
    Q_OBJECT
public:
    explicit SpeakViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                 QObject* parent = nullptr);
    // Closing the document being read stops the speech.
    ~SpeakViewController() override;

    virtual void doStartSpeaking(QObject* sender);
    virtual void doStopSpeaking(QObject* sender);
    // Stops when something is spoken, else starts.
    virtual void doSpeak(QObject* sender);

    bool validateMenuItem(const platform::UserInterfaceItem& item) override;

    // The manager id of the document that last started speaking; empty at
    // start and after a stop, kept when the speech ends by itself.
    static const std::string& speakingDocumentID();

private:
    // The document's text, when it has pages and the text is not empty.
    std::optional<QString> speakableText() const;
};

}  // namespace vellumo
