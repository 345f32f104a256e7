/*
 * Compares the reported system facts with a table of machine names and with what uname says about
 * the running machine.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/core/SystemFacts.h"

using platform::SystemFacts;

TEST(SystemFacts, Arm64MachinesCountAsTheOwnSilicon) {
    struct Case {
        const char* machine;
        bool arm64;
    };
    // The 32-bit ARM name and the empty name both count as not arm64.
    for (const Case& c : {Case{"aarch64", true}, Case{"arm64", true}, Case{"x86_64", false}, Case{"armv7l", false},
                          Case{"i686", false}, Case{"", false}}) {
        EXPECT_EQ(SystemFacts::isArm64Machine(c.machine), c.arm64) << c.machine;
    }
}

TEST(SystemFacts, AnswersForThisMachine) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(SystemFacts::machine(), names.machine);
    EXPECT_EQ(SystemFacts::isAppleSilicon(), SystemFacts::isArm64Machine(names.machine));
    // Both version questions must be answered with yes wherever the test runs.
    EXPECT_TRUE(SystemFacts::isMacOS10_15OrLater());
    EXPECT_TRUE(SystemFacts::isMacOS14OrLater());
    EXPECT_GE(SystemFacts::processorCount(), 1u);
}
