/*
 * Matches a wished resolution to the offered ones and recognises feeder sources by their names.
 */
#include "platform/scan/ScannerOptions.h"

#include <cstdlib>

namespace platform {

int ScannerOptions::nearestResolution(int wanted) const {
    if (resolutions.empty()) return wanted;
    int best = resolutions.front();
    for (int value : resolutions) {
        // Strictly nearer, so a tie keeps the earlier value: with 100 and 200 offered, a wish of
        // 150 gives 100.
        if (std::abs(value - wanted) < std::abs(best - wanted)) best = value;
    }
    return best;
}

bool ScannerOptions::isFeeder(const QString& source) {
    return source.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("Feeder"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("Duplex"), Qt::CaseInsensitive);
}

}  // namespace platform
