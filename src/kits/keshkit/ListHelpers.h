#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace keshkit {

// The elements for which the predicate holds, in their order, in a list of
// the same kind.
template <typename List, typename Predicate>
List zrFilter(const List& list, Predicate&& predicate) {
    List kept;
    for (const auto& element : list) {
        if (predicate(element)) kept.push_back(element);
    }
    return kept;
}

// The block's result for each element, in order. A block that returns an
// optional value gives a list with empty entries where it had none.
template <typename List, typename Block>
auto zrMap(const List& list, Block&& block) {
    using Result = std::decay_t<decltype(block(*std::begin(list)))>;
    std::vector<Result> results;
    results.reserve(static_cast<std::size_t>(std::size(list)));
    for (const auto& element : list) results.push_back(block(element));
    return results;
}

// The elements, texts, joined with the separator.
template <typename List>
auto join(const List& list, std::string_view separator) {
    using Element = std::decay_t<decltype(*std::begin(list))>;
    if constexpr (std::is_same_v<Element, QString>) {
        QString joined;
        const QString glue = QString::fromUtf8(separator.data(), static_cast<qsizetype>(separator.size()));
        bool first = true;
        for (const auto& element : list) {
            if (!first) joined += glue;
            joined += element;
            first = false;
        }
        return joined;
    } else {
        std::string joined;
        bool first = true;
        for (const auto& element : list) {
            if (!first) joined += separator;
            joined += std::string_view(element);
            first = false;
        }
        return joined;
    }
}

}  // namespace keshkit
