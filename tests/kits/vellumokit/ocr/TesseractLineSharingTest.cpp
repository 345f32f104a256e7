#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kits/vellumokit/OcrTestImages.h"
#include "kits/vellumokit/ocr/LineCrew.h"
#include "kits/vellumokit/ocr/SmartOCR.h"
#include "kits/vellumokit/ocr/TesseractRecognizer.h"

using namespace vellumokit;

namespace {

const QStringList kLines = {"Invoice number 4711 for the garden", "Delivery to Hamburg harbour",
                            "Quarter payment through the ledger", "Seven quick zebras jumped",
                            "Weather report of the valley", "Morning train to the village",
                            "Customer account balance due"};

class CrewDelegate : public SmartOCRDelegate {
public:
    explicit CrewDelegate(LineCrew* crew) : crew_(crew) {}
    LineCrew* lineCrew() override { return crew_; }

private:
    LineCrew* crew_;
};

// The page read on this thread alone, or with its lines shared among `helpers` more.
std::optional<SmartFoundPage> read(const QImage& image, std::size_t helpers) {
    auto options = SmartOCR().engineOptions(nullptr);
    if (!options) return std::nullopt;
    if (helpers == 0) {
        CrewDelegate alone(nullptr);
        return TesseractRecognizer::recognize(image, *options, &alone);
    }
    LineCrew crew(helpers + 1);
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back([&] { crew.retire(); });
    CrewDelegate shared(&crew);
    auto page = TesseractRecognizer::recognize(image, *options, &shared);
    crew.retire();
    return page;
}

void expectSameWords(const SmartFoundPage& shared, const SmartFoundPage& alone) {
    ASSERT_EQ(shared.words.size(), alone.words.size()) << shared.text << "\n---\n" << alone.text;
    for (std::size_t i = 0; i < alone.words.size(); ++i) {
        const auto& a = shared.words[i];
        const auto& b = alone.words[i];
        EXPECT_EQ(a.text, b.text) << i;
        EXPECT_EQ(a.line, b.line) << b.text;
        EXPECT_EQ(a.orientation, b.orientation) << b.text;
        // The same pixels reach the network; only the binarisation of a line
        // on its own may move a box edge by a pixel.
        EXPECT_NEAR(a.box.left(), b.box.left(), 2) << b.text;
        EXPECT_NEAR(a.box.top(), b.box.top(), 2) << b.text;
        EXPECT_NEAR(a.box.right(), b.box.right(), 2) << b.text;
        EXPECT_NEAR(a.box.bottom(), b.box.bottom(), 2) << b.text;
    }
    EXPECT_EQ(shared.text, alone.text);
}

}  // namespace

TEST(TesseractLineSharing, SharedLinesGiveTheWordsLinesAndBoxesOfTheWholePage) {
    const QImage image = ocrtest::textImage(kLines, 0, QSize(2000, 1000));
    auto alone = read(image, 0);
    auto shared = read(image, 3);
    ASSERT_TRUE(alone.has_value());
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(QString::fromStdString(alone->text).split('\n'), kLines);
    expectSameWords(*shared, *alone);
}

TEST(TesseractLineSharing, ATurnedPageIsReadAgainOnceItStands) {
    // Sideways the layout finds no upright lines; upside down it finds lines
    // whose words are unsure. Either way the orientation is detected and the
    // page read standing, with the words the engine reads on its own.
    for (int rotation : {90, 180}) {
        SCOPED_TRACE(rotation);
        const QImage image = ocrtest::textImage(kLines, rotation, QSize(2000, 1000));
        auto alone = read(image, 0);
        auto shared = read(image, 2);
        ASSERT_TRUE(alone.has_value());
        ASSERT_TRUE(shared.has_value());
        EXPECT_EQ(QString::fromStdString(shared->text).split('\n'), kLines);
        for (const auto& word : shared->words) EXPECT_EQ(word.orientation, rotation) << word.text;
        expectSameWords(*shared, *alone);
    }
}

TEST(TesseractLineSharing, AnEmptyPageGivesNoWords) {
    QImage blank(1200, 800, QImage::Format_RGB32);
    blank.fill(Qt::white);
    blank.setDotsPerMeterX(11811);
    blank.setDotsPerMeterY(11811);
    auto shared = read(blank, 2);
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->words.empty());
}
