#pragma once

#include <string>
#include <string_view>

namespace vellumokit {

// A document text (title, author, subject, producer) as the kit writes it
// into a PDF's Info dictionary and its XMP metadata: UTF-8 without the
// characters that XML 1.0 cannot hold (NUL and the other C0 controls but tab,
// line feed and carriage return; surrogates; U+FFFE and U+FFFF). PDF/A wants
// Info and XMP to agree, so both get the same text. Bytes that are not UTF-8
// become U+FFFD.
std::string metadataText(std::string_view utf8);

}  // namespace vellumokit
