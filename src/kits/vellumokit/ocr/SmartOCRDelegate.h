#pragma once

#include <optional>
#include <string>

namespace vellumokit {

class LineCrew;

// What a recognition asks its caller while it runs, on the recognising thread.
// The answers about best mode, correction and language only concern the
// "Vision" engine (the system's); every answer has a default.
class SmartOCRDelegate {
public:
    virtual ~SmartOCRDelegate() = default;

    // Accurate (full layout analysis at full resolution) rather than fast.
    virtual bool shouldPerformBest() { return true; }
    // Dictionary correction of the recognised words.
    virtual bool shouldPerformLanguageCorrection() { return false; }
    // A BCP-47 code ("en-US"), or none for the default language.
    virtual std::optional<std::string> language() { return std::nullopt; }
    // Asked often while recognising; true stops the recognition, which then
    // gives no result.
    virtual bool isCancelledOCR() { return false; }
    // Progress from 0 to 100, rising; 100 once the result is ready. `words` is
    // the number of words seen so far.
    virtual void progressOCRWithProgress(double progress, int words) {}
    // Threads that may recognise the page's text lines alongside the
    // recognising thread (the accurate mode lays the page out once, then
    // shares its lines); none keeps the page on its thread. A delegate that
    // offers a crew answers isCancelledOCR on the crew's threads too.
    virtual LineCrew* lineCrew() { return nullptr; }
};

}  // namespace vellumokit
