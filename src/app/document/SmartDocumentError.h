#pragma once

namespace vellumo {

// Why a document could not be read or written; users see the generic
// open and save alerts.
enum class SmartDocumentError { cannotOpenURL = 0, dataRepresentationFailed = 1 };

}  // namespace vellumo
