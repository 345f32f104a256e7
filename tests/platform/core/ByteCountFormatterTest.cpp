#include <gtest/gtest.h>

#include <QLocale>

#include "platform/core/ByteCountFormatter.h"

TEST(ByteCountFormatter, FileSizesInDecimalUnits) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {999, "999 bytes"},     {1000, "1 KB"},
        {1499, "1 KB"},          {12345, "12 KB"},        {999499, "999 KB"},     {999500, "1 MB"},
        {1234567, "1.2 MB"},     {1000000, "1 MB"},       {3450000000, "3.45 GB"}, {2000000000000, "2 TB"},
        {-2048, "-2 KB"},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(platform::ByteCountFormatter::stringFromByteCount(bytes).toStdString(), expected) << bytes;
    }
    QLocale::setDefault(QLocale::system());
}
