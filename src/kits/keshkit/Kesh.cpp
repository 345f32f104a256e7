/*
 * Draws random identifiers; nothing here checks for repeats, so uniqueness rests on chance.
 */
#include "kits/keshkit/Kesh.h"

#include "platform/core/RandomIdentifier.h"

namespace keshkit {

std::string Kesh::uidShort() { return platform::RandomIdentifier::make(16, platform::RandomIdentifier::kDigitsAndLetters); }

}  // namespace keshkit
