/*
 * Writes the stored part of a page's metadata as JSON, reads it back and compares two metas.
 * Reading insists on a non-empty id but forgives several unusable optional fields. The page, image
 * and annotations do not come back from JSON, so the caller has to attach them.
 */
#include "kits/vellumokit/document/ZedodAZAPageMeta.h"

#include <nlohmann/json.hpp>

namespace vellumokit {

nlohmann::json ZedodAZAPageMeta::toJson() const {
    nlohmann::json json = {{"id", id}, {"pageFlag", pageFlag}, {"imagePage", image.has_value()}};
    // Unset fields are written as null, not left out; the type checks in fromJson() then skip
    // them.
    json["size"] = size ? nlohmann::json::array({size->width(), size->height()}) : nlohmann::json();
    json["squeezeMode"] = squeezeMode ? nlohmann::json(*squeezeMode) : nlohmann::json();
    json["foundPage"] = foundPage ? foundPage->toJson() : nlohmann::json();
    return json;
}

std::optional<ZedodAZAPageMeta> ZedodAZAPageMeta::fromJson(const nlohmann::json& value, bool* imagePage) {
    try {
        if (!value.is_object() || !value.contains("id") || !value.at("id").is_string()) return std::nullopt;
        ZedodAZAPageMeta meta;
        meta.id = value.at("id").get<std::string>();
        if (meta.id.empty()) return std::nullopt;
        meta.pageFlag = value.value("pageFlag", false);
        // This is set before the later fields are read, so rely on it only when a meta is
        // returned.
        if (imagePage) *imagePage = value.value("imagePage", false);
        if (auto it = value.find("size"); it != value.end() && it->is_array() && it->size() == 2) {
            const double w = it->at(0).get<double>();
            const double h = it->at(1).get<double>();
            // A size such as [0, 842] is dropped and the meta kept, but a text in place of a
            // number throws and rejects the whole meta.
            if (w > 0 && h > 0) meta.size = QSizeF(w, h);
        }
        if (auto it = value.find("squeezeMode"); it != value.end() && it->is_string()) {
            meta.squeezeMode = it->get<std::string>();
        }
        if (auto it = value.find("foundPage"); it != value.end() && it->is_object()) {
            // Unreadable recognised text leaves foundPage empty without losing the rest.
            meta.foundPage = SmartFoundPage::fromJson(*it);
        }
        return meta;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool ZedodAZAPageMeta::sameAs(const ZedodAZAPageMeta& other) const {
    const bool sameImage = image.has_value() == other.image.has_value() && (!image || image->isSameImage(*other.image));
    // Pages are compared by pointer, so two page objects with equal identity() still count as
    // different.
    return id == other.id && page == other.page && pageFlag == other.pageFlag && size == other.size &&
           annotations == other.annotations && sameImage && foundPage == other.foundPage &&
           squeezeMode == other.squeezeMode;
}

}  // namespace vellumokit
