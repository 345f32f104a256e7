#pragma once

#include <QPointer>
#include <QString>
#include <cstddef>

namespace vellumo {

class SqueezeTab;

// One editable row of the squeeze-mode list: entry `index` of VellumoKit's
// list. The kit hands its list out as a copy, so an edit replaces that
// entry in the list and then lets the tab store the whole list.
class SqueezeMode {
public:
    SqueezeMode(std::size_t index, SqueezeTab* delegate);

    std::size_t index() const { return index_; }
    QString title() const { return title_; }
    int dpi() const { return dpi_; }
    int quality() const { return quality_; }

    // Values out of range are clamped (dpi 1 to 2400, quality 1 to 100): a
    // mode outside them could not squeeze.
    void setTitle(const QString& title);
    void setDpi(int dpi);
    void setQuality(int quality);

    static int clampedDpi(int dpi);
    static int clampedQuality(int quality);

private:
    void store();

    QPointer<SqueezeTab> delegate_;
    std::size_t index_;
    QString title_;
    int dpi_ = 300;
    int quality_ = 80;
};

}  // namespace vellumo
