/*
 * Follows one line from the app's logger to a KeshLog handler and on into the log file. The
 * handler must receive the text unchanged, while the file must hold it escaped on a single line.
 * The handler is registered only around the first line, so a later line also shows that removal
 * works.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/libs/logging_common/Log.h"
#include "kits/keshkit/KeshLog.h"

using namespace vellumo;

namespace {

// Remembers only the last line that starts with "capture:", so other log traffic cannot overwrite
// it.
class Capture : public keshkit::KeshLogHandler {
public:
    void logLevel(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                  std::optional<std::string_view> context, std::string_view message) override {
        if (message.rfind("capture:", 0) != 0) return;
        lastLevel = level;
        lastFile = file;
        lastFunction = function;
        hadContext = context.has_value();
        lastMessage = message;
    }
    void flush() override {}

    std::uint8_t lastLevel = 0;
    std::string lastFile, lastFunction, lastMessage;
    // Starts as true so that the check for a missing context fails if no line arrives at all.
    bool hadContext = true;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(KeshLoggerHandler, LineOfLogReachesKeshKitWithoutContextAndIsWrittenEscaped) {
    auto capture = std::make_shared<Capture>();
    keshkit::KeshLog::sharedObject().addLogHandler(capture);
    // The text holds a line break, a control byte and two kinds of format placeholder, and has to
    // come through as plain text.
    log().warning("capture: two\nlines\x01 {} %s");
    keshkit::KeshLog::sharedObject().removeLogHandler(capture);

    EXPECT_EQ(capture->lastLevel, 3);
    EXPECT_FALSE(capture->hadContext);
    EXPECT_NE(capture->lastFile.find("KeshLoggerHandlerTest.cpp"), std::string::npos);
    EXPECT_EQ(capture->lastMessage, "capture: two\nlines\x01 {} %s");

    log().debug("after the handler went");
    EXPECT_EQ(capture->lastMessage, "capture: two\nlines\x01 {} %s");

    // The file is read back directly, so buffered lines have to be written out first.
    keshkit::KeshLog::sharedObject().flush();
    auto path = keshkit::KeshLog::sharedObject().pathOfCurrentLogFile();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), keshkit::KeshLog::logsFolder());
    const std::string text = readFile(*path);
    // The doubled backslashes stand for single ones in the file, where the line break appears as a
    // backslash and an n.
    EXPECT_NE(text.find("capture: two\\nlines\\x01 {} %s"), std::string::npos) << text;
    EXPECT_EQ(text.find("two\nlines"), std::string::npos);
}
