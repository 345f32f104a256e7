#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

// What a scanner offers, read from its SANE options when its session opens.
struct ScannerOptions {
    QStringList sources;
    QString source;
    QStringList modes;
    QString mode;
    std::vector<int> resolutions;  // allowed values, ascending
    int resolution = 0;
    std::vector<int> depths;
    int depth = 8;
    // "Both sides": a source whose name holds "Duplex", an "adf-mode" with a
    // "Duplex" value, or a Boolean "duplex" option.
    bool duplexOffered = false;
    // The scan area's size in millimetres (empty when the device has no
    // geometry options).
    QSizeF maximumArea;

    // The allowed resolution nearest to the wish (the first of two as near).
    int nearestResolution(int wanted) const;
    // Whether a source name stands for the document feeder.
    static bool isFeeder(const QString& source);
};

// One scan's settings, handed to the SANE thread as a copy.
struct ScanSettings {
    QString source;
    QString mode;
    int resolution = 0;
    int depth = 8;
    bool duplex = false;
    // The area in millimetres from the top left; empty for the whole area.
    QSizeF area;
    QPointF origin;
    bool fileBased = false;
    QString downloadsDirectory;
    // Test settings of the SANE test backend and others: further options by
    // name, as text ("yes"/"no" for Booleans).
    std::vector<std::pair<QString, QString>> extraOptions;
};

}  // namespace platform
