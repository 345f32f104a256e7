#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Bundle.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/PlatformLog.h"

using platform::Bundle;

namespace {

class BundleStrings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static std::once_flag once;
        std::call_once(once, [] { Bundle::main().addResourceRoot(":/test-strings"); });
    }
    void SetUp() override { Bundle::main().setPreferredLanguages({"en-US"}); }
    void TearDown() override { Bundle::main().setPreferredLanguages({"en-US"}); }
};

}  // namespace

TEST_F(BundleStrings, ProgramTablesAreCompiledIn) {
    // The tables of resources/strings reach a program that links the
    // library, without the program doing anything.
    EXPECT_TRUE(Bundle::main().localizations().contains("en"));
    EXPECT_EQ(platform::lc("%@ crashed in the previous run", "KeshManager"), "%1 crashed in the previous run");
    EXPECT_TRUE(Bundle::main().lookup("Do Not Move", "AppMover"));
    EXPECT_TRUE(Bundle::main().lookup("Cancel"));
    EXPECT_FALSE(Bundle::main().lookup("Cancel", "AppMover"));
}

TEST_F(BundleStrings, LookupsInTheUsersLanguageFallBackToEnglishThenTheKey) {
    struct Row {
        const char* language;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        {"en-US", "Plain", "Plain in English"},
        {"de-DE", "Plain", "Schlicht"},
        {"de_AT", "Plain", "Schlicht"},
        {"de-DE", "Only English", "Only in English"},
        {"fr-FR", "Plain", "Plain in English"},
        {"en-US", "Missing key", "Missing key"},
        {"en-US", "bare.key", "bare value"},
        {"en-US", "Escapes", "Quote \" backslash \\ tab\tnewline\nA\u00e4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + row.key);
        Bundle::main().setPreferredLanguages({row.language});
        EXPECT_EQ(platform::lc(row.key, "CoreTest"), QString::fromUtf8(row.expected));
    }
    EXPECT_EQ(platform::lc("Plain"), "Plain");  // another table: not found there
}

TEST_F(BundleStrings, DefaultsAndTheKeyItself) {
    EXPECT_EQ(platform::lcd("Missing key", "fallback", "CoreTest"), "fallback");
    EXPECT_EQ(platform::lcd("Plain", "fallback", "CoreTest"), "Plain in English");
    // A key that is its own value counts as translated, yet lcd gives its default.
    EXPECT_EQ(platform::lcd("Same", "fallback", "CoreTest"), "fallback");
    EXPECT_EQ(platform::localizedString("core.self"), "core.self");
    EXPECT_EQ(platform::localize("core.self"), "core.self");
    EXPECT_FALSE(platform::localizedString("core.missing"));
    EXPECT_EQ(Bundle::main().localizedString("core.missing", "value"), "value");
    EXPECT_EQ(Bundle::main().localizedString("core.missing", ""), "core.missing");
}

TEST_F(BundleStrings, LocalizeTurnsThreeDotsOfATranslationIntoAnEllipsis) {
    EXPECT_EQ(platform::localize("core.translated..."), "Translated…");
    EXPECT_EQ(platform::localize("Untranslated..."), "Untranslated...");
    EXPECT_EQ(platform::localize(""), "");
}

TEST_F(BundleStrings, FormatArgumentsByPositionAndInOrder) {
    // A key that is its own value has its "%@" and "%d" filled in order.
    EXPECT_EQ(platform::lccWithArguments("%@ of %d pages", {"Three", "7"}, "CoreTest"), "Three of 7 pages");
    // A translation with positions may reorder them.
    EXPECT_EQ(platform::lccWithArguments("%@ files", {"Home", "12"}, "CoreTest"), "12 files from Home");
    // A missing key is filled as it stands.
    EXPECT_EQ(platform::lcc("%@ crashed, %ld times, %d%%", "Vellumo", 3, 50), "Vellumo crashed, 3 times, 50%");
    EXPECT_EQ(platform::lcc("Only %1 and %2", std::string("one")), "Only one and %2");
    EXPECT_EQ(platform::formatLocalized("%@ %@", {"a"}), "a %@");
    EXPECT_EQ(platform::formatLocalized("100%", {}), "100%");
    // "%.0f" takes the whole number it is given.
    EXPECT_EQ(platform::lcc("The file size reduction of %.0f%% to %@.", 60, "400 bytes"),
              "The file size reduction of 60% to 400 bytes.");
}

TEST_F(BundleStrings, ADamagedTableKeepsItsEarlierEntriesAndWarns) {
    std::vector<std::string> warnings;
    platform::setPlatformLogSink([&](std::uint8_t level, std::string_view, std::string_view, std::int64_t,
                                     std::string_view message) {
        if (level == platform::kPlatformLogWarning) warnings.emplace_back(message);
    });
    EXPECT_EQ(platform::lc("first", "Damaged"), "kept");
    EXPECT_EQ(platform::lc("third", "Damaged"), "third");
    platform::setPlatformLogSink(nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("line 3"), std::string::npos) << warnings[0];
}

TEST(BundleStringsParser, ReadsTheTableFormat) {
    QString error;
    const auto table = Bundle::parseStrings("\xEF\xBB\xBF/* c */ \"a\" = \"1\"; // c\n b = \"2\";\n\"a\" = \"3\";", &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(table.value("a"), "3");
    EXPECT_EQ(table.value("b"), "2");
    EXPECT_EQ(table.size(), 2);
    Bundle::parseStrings("\"unterminated = \"x\";", &error);
    EXPECT_FALSE(error.isEmpty());
}
