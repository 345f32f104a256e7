#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "kits/vellumokit/export/SmartFoundPage.h"
#include "kits/vellumokit/ocr/SmartOCRDelegate.h"
#include "kits/vellumokit/ocr/TesseractRecognizer.h"

namespace vellumokit {

// One recognition of one image, with the engine and languages chosen by the
// caller. Make one per page; several may run at once on different threads.
class SmartOCR {
public:
    // Languages of VellumoKit's own engine, model names joined by "+"
    // ("eng+deu"); none means "eng".
    std::optional<std::string> ocrLanguages;
    // True selects the "Vision" engine (the system's), which takes its language and
    // mode from the delegate.
    bool useVision = false;

    // Blocks until the image is recognised; none on failure or cancellation.
    // The delegate may be null (defaults apply).
    std::optional<SmartFoundPage> recognize(const QImage& image, SmartOCRDelegate* delegate);

    // The folder, checked languages and mode that recognize would use; none
    // when no usable model is installed. Unusable codes are logged here.
    std::optional<TesseractRecognizer::Options> engineOptions(SmartOCRDelegate* delegate) const;

    static constexpr const char* kDefaultLanguages = "eng";
};

}  // namespace vellumokit
