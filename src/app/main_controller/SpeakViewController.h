#pragma once

#include "app/main_controller/PDFViewController.h"

namespace vellumo {

// The speech layer of the document's controller: reading the document's
// text aloud. Menu items it does not answer itself go to the PDF layer.
class SpeakViewController : public PDFViewController {
    Q_OBJECT
public:
    explicit SpeakViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                 QObject* parent = nullptr);

    bool validateMenuItem(const platform::UserInterfaceItem& item) override;
};

}  // namespace vellumo
