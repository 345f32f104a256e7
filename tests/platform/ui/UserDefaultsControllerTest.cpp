/*
 * Checks the two-way link between stored settings and controls: binding shows the stored or
 * registered value, an edit is written to the store, and a change in the store comes back to the
 * control. The tests follow changes made on the same thread, on another thread and through a
 * second store object on the same domain. The last one ends bindings in three ways, by deleting
 * the control, unbinding it and deleting the controller. Each test uses a domain of its own,
 * because settings outlive the object that wrote them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/core/UserDefaults.h"
#include "platform/ui/UserDefaultsController.h"
#include "support/EventLoop.h"

using platform::UserDefaults;
using platform::UserDefaultsController;

namespace {

// The process id separates test runs going on at the same time, the counter separates the tests
// within one process.
std::string freshDomain() {
    static std::atomic<int> counter{0};
    return "test.binder." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

}  // namespace

TEST(UserDefaultsController, ControlsShowValuesAndWriteTheUsersChanges) {
    UserDefaults defaults(freshDomain());
    // Registered values are fallbacks and not stored ones, which is why the persistent domain is
    // still empty after all controls have been bound.
    defaults.registerDefaults({{"flag", QVariant(true)},
                               {"name", QVariant(QString("registered"))},
                               {"count", QVariant(qlonglong(7))},
                               {"ratio", QVariant(0.5)},
                               {"choice", QVariant(qlonglong(1))},
                               {"language", QVariant(QString("deu"))},
                               {"engine", QVariant(qlonglong(20))}});
    UserDefaultsController controller(defaults);
    QCheckBox box;
    QLineEdit edit;
    QSpinBox spin;
    spin.setRange(0, 100);
    // A double spin box rounds to two decimals by default, so 0.5 and 0.25 pass through it
    // unchanged.
    QDoubleSpinBox ratio;
    QComboBox byIndex;
    byIndex.addItems({"zero", "one", "two"});
    QComboBox byText;
    byText.addItems({"eng", "deu"});
    QComboBox byData;
    // The data differs from the index on purpose: a stored 20 must select the entry at index 1,
    // and choosing index 0 must store 10.
    byData.addItem("Ten", 10);
    byData.addItem("Twenty", 20);
    controller.bind(&box, "flag");
    controller.bind(&edit, "name");
    controller.bind(&spin, "count");
    controller.bind(&ratio, "ratio");
    // Without a third argument the combo box stands for its index, so the stored 1 selects "one".
    controller.bind(&byIndex, "choice");
    controller.bind(&byText, "language", UserDefaultsController::ComboValue::text);
    controller.bind(&byData, "engine", UserDefaultsController::ComboValue::data);

    // Registered values show, and showing writes nothing.
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(edit.text(), "registered");
    EXPECT_EQ(spin.value(), 7);
    EXPECT_DOUBLE_EQ(ratio.value(), 0.5);
    EXPECT_EQ(byIndex.currentIndex(), 1);
    EXPECT_EQ(byText.currentText(), "deu");
    EXPECT_EQ(byData.currentText(), "Twenty");
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());

    // The user's changes are written at once.
    box.click();
    // Selecting the text first makes the typing replace "registered" instead of adding to it. Key
    // events are used because setText() does not emit textEdited as typing does.
    edit.selectAll();
    QTest::keyClicks(&edit, "typed");
    spin.setValue(42);
    ratio.setValue(0.25);
    byIndex.setCurrentIndex(2);
    byText.setCurrentIndex(0);
    byData.setCurrentIndex(0);
    EXPECT_EQ(defaults.objectForKey("flag"), QVariant(false));
    EXPECT_EQ(defaults.stringForKey("name"), "typed");
    EXPECT_EQ(defaults.objectForKey("count"), QVariant(qlonglong(42)));
    EXPECT_EQ(defaults.objectForKey("ratio"), QVariant(0.25));
    EXPECT_EQ(defaults.objectForKey("choice"), QVariant(qlonglong(2)));
    EXPECT_EQ(defaults.stringForKey("language"), "eng");
    EXPECT_EQ(defaults.objectForKey("engine"), QVariant(qlonglong(10)));

    // A change in the store shows in the control.
    defaults.setBool("flag", true);
    defaults.setString("name", "from the store");
    // Removing the stored 42 uncovers the registered 7, and the spin box has to follow.
    defaults.removeObject("count");
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(edit.text(), "from the store");
    EXPECT_EQ(spin.value(), 7);
    EXPECT_EQ(controller.boundKey(&spin), "count");
}

TEST(UserDefaultsController, ChangesFromOtherThreadsAndProcessesReachTheControls) {
    const std::string domain = freshDomain();
    UserDefaults defaults(domain);
    UserDefaultsController controller(defaults);
    QSpinBox spin;
    spin.setRange(0, 1000);
    controller.bind(&spin, "count");

    std::thread worker([&] { defaults.setInteger("count", 12); });
    // The write is finished after join(), but the widget belongs to this thread, so the new value
    // may need a turn of the event loop to reach it.
    worker.join();
    EXPECT_TRUE(testsupport::spinUntil([&] { return spin.value() == 12; }));
    // Saves the 12 before the second object opens the same domain, so the two don't have unsaved
    // changes to the same key.
    ASSERT_TRUE(defaults.synchronize());

    {
        UserDefaults other(domain);  // another process's view of the same file
        other.setInteger("count", 99);
        ASSERT_TRUE(other.synchronize());
    }
    // Lets the first object take up the 99 from the file; the control follows through the event
    // loop.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(testsupport::spinUntil([&] { return spin.value() == 99; }));
}

TEST(UserDefaultsController, BindingsEndWithTheirControlOrController) {
    UserDefaults defaults(freshDomain());
    auto controller = std::make_unique<UserDefaultsController>(defaults);
    auto box = std::make_unique<QCheckBox>();
    QLineEdit edit;
    controller->bind(box.get(), "flag");
    controller->bind(&edit, "name");
    // The control goes while its binding still exists; the write to "flag" after it must not reach
    // the deleted box.
    box.reset();
    defaults.setBool("flag", true);  // no control left to show it
    EXPECT_EQ(controller->boundKey(&edit), "name");

    controller->unbind(&edit);
    edit.setText("not written");
    // Nothing was registered or stored for "name", so a value here could only have come from the
    // unbound control.
    EXPECT_FALSE(defaults.stringForKey("name"));

    controller->bind(&edit, "name");
    controller.reset();
    std::thread worker([&] { defaults.setString("name", "after the controller"); });
    worker.join();
    // An update that must not happen can't be waited for, so queued events get a fixed time to
    // arrive.
    testsupport::spinFor(std::chrono::milliseconds(50));
    // Binding again replaced "not written" with the missing value of the key, and the later write
    // from the worker no longer arrives.
    EXPECT_EQ(edit.text(), "");
}
