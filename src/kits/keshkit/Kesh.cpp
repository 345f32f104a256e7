#include "kits/keshkit/Kesh.h"

#include <QRandomGenerator>

namespace keshkit {

std::string Kesh::uidShort() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id(16, '0');
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& c : id) c = kAlphabet[random->bounded(36)];
    return id;
}

}  // namespace keshkit
