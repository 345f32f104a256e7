/*
 * Checks that numbers become the shortest decimal text that still has a digit after the point,
 * without an exponent even at 1e21, and that pairs are put in parentheses.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kits/keshkit/TextHelpers.h"

TEST(DecimalText, ShortestFormWithOneFractionDigit) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{10, "10.0"}, {480.5, "480.5"}, {0.1, "0.1"}, {-3, "-3.0"}, {19.9, "19.9"},
                          {0, "0.0"},   {1e21, "1000000000000000000000.0"}, {std::numeric_limits<double>::quiet_NaN(), "nan"}};
    for (const Case& c : cases) EXPECT_EQ(keshkit::decimalText(c.value), c.text);
    EXPECT_EQ(keshkit::decimalPairText(12, 480.5), "(12.0, 480.5)");
}
