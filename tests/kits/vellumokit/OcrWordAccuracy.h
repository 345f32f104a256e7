#pragma once

// How much of a known text a searchable PDF gives back, for the recognition
// benchmarks: the share of the known words that pdftotext finds on their page.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

#include "kits/vellumokit/OcrTestPdf.h"

namespace ocrtest {

inline std::map<QString, int> wordCounts(const QStringList& words) {
    std::map<QString, int> counts;
    for (const QString& word : words) ++counts[word];
    return counts;
}

// Known words found on their page, over all known words; truth[i] is page i + 1.
inline double wordAccuracy(const QString& pdf, const std::vector<QStringList>& truth) {
    long found = 0, total = 0;
    for (std::size_t page = 0; page < truth.size(); ++page) {
        const QString text = pdftotext(pdf, static_cast<int>(page) + 1);
        auto seen = wordCounts(text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
        for (const auto& [word, count] : wordCounts(truth[page])) {
            found += std::min(count, seen[word]);
            total += count;
        }
    }
    return total > 0 ? static_cast<double>(found) / static_cast<double>(total) : 0;
}

}  // namespace ocrtest
