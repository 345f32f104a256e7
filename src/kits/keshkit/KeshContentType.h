#pragma once

#include <cstdint>
#include <string>

namespace keshkit {

// KeshKit's classification of one piece of pasteboard data. Values other
// than these can reach a delegate only from its other callers; the reader
// gives these.
enum KeshContentType : std::uint64_t {
    KeshContentTypePDF = 1,
    KeshContentTypePNG = 2,
    KeshContentTypeJPEG = 3,
    KeshContentTypeTIFF = 4,
    KeshContentTypeImage = 5,  // any other image the toolkit reads
    KeshContentTypeMail = 6,   // message/rfc822
    KeshContentTypeWeb = 7,    // HTML
    KeshContentTypeSidecarPDF = 8,
};

inline bool isImageContentType(std::uint64_t type) { return type >= KeshContentTypePNG && type <= KeshContentTypeImage; }

// "1 (PDF)", "9 (unknown)": for log lines.
inline std::string describeContentType(std::uint64_t type) {
    const char* name = "unknown";
    switch (type) {
        case KeshContentTypePDF: name = "PDF"; break;
        case KeshContentTypePNG: name = "PNG"; break;
        case KeshContentTypeJPEG: name = "JPEG"; break;
        case KeshContentTypeTIFF: name = "TIFF"; break;
        case KeshContentTypeImage: name = "image"; break;
        case KeshContentTypeMail: name = "mail"; break;
        case KeshContentTypeWeb: name = "web"; break;
        case KeshContentTypeSidecarPDF: name = "sidecar PDF"; break;
        default: break;
    }
    return std::to_string(type) + " (" + name + ")";
}

}  // namespace keshkit
