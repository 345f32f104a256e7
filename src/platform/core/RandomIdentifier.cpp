/*
 * Builds a string by drawing each character separately from the system generator.
 */
#include "platform/core/RandomIdentifier.h"

#include <QRandomGenerator>

namespace platform {

std::string RandomIdentifier::make(std::size_t length, std::string_view alphabet) {
    std::string id(length, alphabet.empty() ? '0' : alphabet.front());
    // With fewer than two characters there is nothing to draw, so the fill stands.
    if (alphabet.size() < 2) return id;
    QRandomGenerator* random = QRandomGenerator::system();
    const auto size = static_cast<quint32>(alphabet.size());
    for (char& c : id) c = alphabet[random->bounded(size)];
    return id;
}

}  // namespace platform
