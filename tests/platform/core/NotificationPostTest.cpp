#include <gtest/gtest.h>

#include "platform/core/NotificationCenter.h"

// The short form of post() carries the user information as such, never as
// the notification's value.
TEST(NotificationPost, ShortFormLeavesTheValueEmpty) {
    platform::NotificationCenter center;
    platform::Notification received;
    int calls = 0;
    center.addObserver("Name", nullptr, nullptr, [&](const platform::Notification& n) {
        received = n;
        ++calls;
    });
    center.post("Name", nullptr, QVariantMap{{"k", QVariant(1)}});
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(received.objectValue.isValid());
    EXPECT_EQ(received.userInfo.value("k"), QVariant(1));
    center.post("Name");
    ASSERT_EQ(calls, 2);
    EXPECT_FALSE(received.objectValue.isValid());
}
