#pragma once

// Pages of known text for the recognition benchmarks, and how much of it a
// searchable PDF gives back: the share of the known words that pdftotext
// finds on their page.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "kits/vellumokit/OcrTestPdf.h"

namespace ocrtest {

inline const char* const kKnownWords[] = {
    "account", "balance", "contract", "delivery", "estimate", "freight", "garden", "harbour", "invoice",
    "journey", "kitchen", "ledger", "market", "notice", "office", "payment", "quarter", "receipt", "schedule",
    "transfer", "umbrella", "village", "window", "yellow", "zebra", "amount", "bridge", "customer", "daily",
    "engine", "factory", "general", "history", "island", "justice", "knowledge", "letter", "machine", "number",
    "order", "people", "question", "river", "station", "table", "under", "valley", "weather", "through",
    "between", "because", "morning", "evening", "summer", "winter", "paper", "pencil", "travel", "street"};

constexpr int kKnownPageWidth = 2550, kKnownPageHeight = 3300;  // US letter at 300 dpi

// One page's text: 40 lines of 8 words drawn from kKnownWords.
inline std::vector<QStringList> knownLines(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kKnownWords) - 1);
    std::vector<QStringList> lines(40);
    for (auto& line : lines) {
        for (int i = 0; i < 8; ++i) line << kKnownWords[pick(random)];
    }
    return lines;
}

inline QStringList wordsOf(const std::vector<QStringList>& lines) {
    QStringList words;
    for (const QStringList& line : lines) words += line;
    return words;
}

// The lines at 11 pt for 300 dpi, from the top left margin of a letter page.
inline void drawKnownLines(QPainter& painter, const std::vector<QStringList>& lines, QColor ink) {
    QFont font("DejaVu Serif");
    font.setPixelSize(46);
    painter.setFont(font);
    painter.setPen(ink);
    int y = 300;
    for (const QStringList& line : lines) {
        painter.drawText(300, y, line.join(' '));
        y += 68;
    }
}

// A grey 300-dpi letter page of the lines, black on white.
inline QImage greyKnownPage(const std::vector<QStringList>& lines) {
    QImage image(kKnownPageWidth, kKnownPageHeight, QImage::Format_Grayscale8);
    image.fill(255);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QPainter painter(&image);
    drawKnownLines(painter, lines, Qt::black);
    return image;
}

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
