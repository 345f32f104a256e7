/*
 * Checks that the bar counts in thousandths, so 0.4 of 3 is 400 of 3000, and stops at its maximum.
 */
#include <gtest/gtest.h>

#include "platform/ui/ProgressIndicator.h"

TEST(ProgressIndicator, KeepsFractionalValues) {
    platform::ProgressIndicator bar;
    bar.setMaxValue(3);
    bar.setDoubleValue(0.4);
    EXPECT_EQ(bar.maxValue(), 3);
    EXPECT_EQ(bar.doubleValue(), 0.4);
    EXPECT_EQ(bar.maximum(), 3000);
    EXPECT_EQ(bar.value(), 400);
    bar.setDoubleValue(5);  // past the end: the bar shows full
    EXPECT_EQ(bar.value(), 3000);
}
