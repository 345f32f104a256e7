/*
 * Holds the values of one squeeze mode for the table and writes each edit through. A setter clamps
 * the number, keeps it and calls store(), which replaces the entry at index_ in a fresh copy of
 * the kit's list, hands that list back and then tells the tab.
 */
#include "app/preferences/SqueezeMode.h"

#include <algorithm>

#include "app/preferences/SqueezeTab.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

namespace vellumo {

using vellumokit::ZedodAZASqueezeMode;

SqueezeMode::SqueezeMode(std::size_t index, SqueezeTab* delegate) : delegate_(delegate), index_(index) {
    const auto modes = vellumokit::squeezeModes();
    // An index past the end leaves an empty title, 300 dpi and quality 80.
    if (index < modes.size()) {
        title_ = QString::fromStdString(modes[index].title);
        dpi_ = modes[index].dpi;
        quality_ = modes[index].quality;
    }
}

int SqueezeMode::clampedDpi(int dpi) {
    return std::clamp(dpi, ZedodAZASqueezeMode::kMinDpi, ZedodAZASqueezeMode::kMaxDpi);
}

int SqueezeMode::clampedQuality(int quality) {
    return std::clamp(quality, ZedodAZASqueezeMode::kMinQuality, ZedodAZASqueezeMode::kMaxQuality);
}

void SqueezeMode::setTitle(const QString& title) {
    title_ = title;
    store();
}

void SqueezeMode::setDpi(int dpi) {
    dpi_ = clampedDpi(dpi);
    store();
}

void SqueezeMode::setQuality(int quality) {
    quality_ = clampedQuality(quality);
    store();
}

void SqueezeMode::store() {
    auto modes = vellumokit::squeezeModes();
    if (index_ < modes.size()) {
        modes[index_].title = title_.toStdString();
        modes[index_].dpi = dpi_;
        modes[index_].quality = quality_;
        vellumokit::setSqueezeModes(std::move(modes));
    }
    // The tab is told last, because updateModes() reads the kit's list again.
    if (delegate_) delegate_->updateModes();
}

}  // namespace vellumo
