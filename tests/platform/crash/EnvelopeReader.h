#pragma once

// Reads the envelopes that the Sentry client posts, for tests.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace testsupport {

struct EnvelopeItem {
    nlohmann::json header;
    std::string payloadBytes;
    nlohmann::json payload;
};

struct Envelope {
    nlohmann::json header;
    std::vector<EnvelopeItem> items;
    bool wellFormed = false;

    const EnvelopeItem* item(const std::string& type) const {
        for (const auto& item : items) {
            if (item.header.value("type", "") == type) return &item;
        }
        return nullptr;
    }
};

// Items are read by their declared length, as the service reads them.
inline Envelope readEnvelope(const std::string& body) {
    Envelope envelope;
    std::size_t position = body.find('\n');
    if (position == std::string::npos) return envelope;
    envelope.header = nlohmann::json::parse(body.substr(0, position), nullptr, false);
    ++position;
    while (position < body.size()) {
        std::size_t end = body.find('\n', position);
        if (end == std::string::npos) return envelope;
        EnvelopeItem item;
        item.header = nlohmann::json::parse(body.substr(position, end - position), nullptr, false);
        if (item.header.is_discarded() || !item.header.contains("length")) return envelope;
        std::size_t length = item.header["length"].get<std::size_t>();
        position = end + 1;
        if (position + length > body.size()) return envelope;
        item.payloadBytes = body.substr(position, length);
        item.payload = nlohmann::json::parse(item.payloadBytes, nullptr, false);
        position += length;
        if (position < body.size() && body[position] == '\n') ++position;
        envelope.items.push_back(std::move(item));
    }
    envelope.wellFormed = !envelope.header.is_discarded();
    return envelope;
}

}  // namespace testsupport
