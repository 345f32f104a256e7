#include <gtest/gtest.h>

#include <QImage>

#include "ThumbnailTestSupport.h"
#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailCache.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"

namespace {

using vellumo::SmartThumbnailCache;

// 100 x 100 ARGB: 40,000 bytes each.
QImage image() {
    QImage drawn(100, 100, QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    return drawn;
}

struct EvictionCase {
    const char* name;
    std::size_t maxCount;
    std::int64_t maxBytes;
    std::vector<int> kept;  // after adding rows 0..4 and using row 0 again after row 2
};

void PrintTo(const EvictionCase& value, std::ostream* out) { *out << value.name; }
class ThumbnailCacheEviction : public ::testing::TestWithParam<EvictionCase> {};

TEST_P(ThumbnailCacheEviction, DropsTheLeastRecentlyUsedFirst) {
    SmartThumbnailCache cache(GetParam().maxCount, GetParam().maxBytes);
    for (int row = 0; row < 5; ++row) {
        cache.insert(row, {image(), std::uint64_t(row + 1)});
        if (row == 2) cache.find(0);  // row 0 used again, where it is still held
    }
    std::vector<int> kept;
    for (int row = 0; row < 5; ++row) {
        if (cache.contains(row)) kept.push_back(row);
    }
    EXPECT_EQ(kept, GetParam().kept);
    EXPECT_LE(cache.count(), GetParam().maxCount);
    EXPECT_LE(cache.bytes(), GetParam().maxBytes);
    EXPECT_LE(cache.highWaterBytes(), GetParam().maxBytes);
    EXPECT_EQ(cache.bytes(), std::int64_t(kept.size()) * 40000);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ThumbnailCacheEviction,
    ::testing::Values(EvictionCase{"ByCount", 3, 1 << 30, {0, 3, 4}},
                      EvictionCase{"ByBytes", 600, 100000, {3, 4}},
                      EvictionCase{"Roomy", 600, 1 << 30, {0, 1, 2, 3, 4}},
                      EvictionCase{"ImageOverTheBudget", 600, 39999, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbnailCache, TheListsBudgetIsSixHundredImagesAndSixtyFourMebibytes) {
    vellumo::SmartThumbnailList list;
    EXPECT_EQ(list.thumbnailCache().maxCount(), 600u);
    EXPECT_EQ(list.thumbnailCache().maxBytes(), 64 * 1024 * 1024);
}

// A cached image shows only on a row whose page it was rendered for; an
// evicted one is rendered again at the row's next reload.
TEST(ThumbnailCache, AnImageShowsOnlyForItsOwnPageAndAnEvictedOneIsRenderedAgain) {
    testsupport::ThumbnailFixture fixture(2);
    vellumo::SmartThumbnailList& list = *fixture.list;
    fixture.waitForRenders();
    ASSERT_EQ(fixture.recorder.count(), 2);

    // A late render of another page left its image under row 0.
    list.thumbnailCache().insert(0, {image(), 0xDEAD});
    list.reloadData();
    QApplication::processEvents();
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.perRow(), (std::map<int, int>{{0, 2}, {1, 1}}));
    EXPECT_NE(list.model()->objectValue(0)->image().size(), QSize(100, 100));

    list.thumbnailCache().remove(1);
    list.reloadData();
    QApplication::processEvents();
    fixture.waitForRenders();
    EXPECT_EQ(fixture.recorder.perRow(), (std::map<int, int>{{0, 2}, {1, 2}}));
    // The image reaches the row through the main queue after its render.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !list.model()->objectValue(1)->isPlaceholder(); }));
}

}  // namespace
