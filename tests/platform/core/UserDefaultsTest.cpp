/*
 * Tests a settings store that keeps its values in a property list file per domain. Most tests take
 * a fresh domain, change values, call synchronize, and then check the file through another store
 * or the property list parser. Others cover registered fallbacks, merging with changes from other
 * objects, observers, damaged files and permissions. Two disabled tests serve as bodies for a
 * second process: the test program starts itself with a filter for one of them and hands over the
 * domain in the environment.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QTimeZone>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/core/PlatformLog.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "support/EventLoop.h"

using platform::UserDefaults;

namespace {

// Each test gets a domain of its own, so files never leak between tests.
std::string freshDomain() {
    // The process id separates concurrent runs and the counter separates calls within one run:
    // process 4711 gets test.defaults.4711.0, then test.defaults.4711.1.
    static std::atomic<int> counter{0};
    return "test.defaults." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// Collects warnings for as long as it lives. The sink holds a pointer to this object, so the
// destructor has to take the sink away. It sets none instead of restoring an earlier one, so
// captures must not be nested.
struct WarningCapture {
    WarningCapture() {
        platform::setPlatformLogSink([this](std::uint8_t level, std::string_view, std::string_view, std::int64_t,
                                            std::string_view message) {
            // The lock lets a message arrive from another thread while a test copies the list.
            std::lock_guard lock(mutex);
            if (level == platform::kPlatformLogWarning) warnings.emplace_back(message);
        });
    }
    ~WarningCapture() { platform::setPlatformLogSink(nullptr); }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return warnings;
    }
    std::mutex mutex;
    std::vector<std::string> warnings;
};

// A file that cannot be opened gives an empty array, so a caller can poll for a file that is not
// there yet.
QByteArray fileBytes(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    return in.readAll();
}

}  // namespace

TEST(UserDefaults, EveryTypeRoundTripsThroughTheFile) {
    const std::string domain = freshDomain();
    // XML property lists keep dates to the second.
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC);
    const QVariantList list{QVariant(qlonglong(1)), QVariant(QString("two")), QVariant(true)};
    const QVariantMap dict{{"a", QVariant(2.5)}, {"b", QVariant(QVariantList{QVariant(qlonglong(-7))})}};
    {
        UserDefaults writer(domain);
        writer.setBool("flag", true);
        writer.setInteger("count", 42);
        writer.setInteger("negative", -42);
        // The lowest value has no positive counterpart in 64 bits, so it would expose a conversion
        // that goes through the magnitude.
        writer.setInteger("lowest", std::numeric_limits<std::int64_t>::min());
        writer.setDouble("ratio", 0.125);
        writer.setString("text", "Grüße \"quoted\" <tag> & more");
        // The length is passed because the first byte is zero; without it the array would end up
        // empty.
        writer.setData("bytes", QByteArray("\x00\x01\xff", 3));
        writer.setObject("when", when);
        writer.setObject("list", list);
        writer.setObject("dict", dict);
        ASSERT_TRUE(writer.synchronize());
    }
    // The writer is gone by now, so what the reader returns was loaded from the file.
    UserDefaults reader(domain);
    EXPECT_TRUE(reader.boolForKey("flag"));
    EXPECT_EQ(reader.integerForKey("count"), 42);
    EXPECT_EQ(reader.integerForKey("negative"), -42);
    EXPECT_EQ(reader.integerForKey("lowest"), std::numeric_limits<std::int64_t>::min());
    EXPECT_DOUBLE_EQ(reader.doubleForKey("ratio"), 0.125);
    EXPECT_EQ(reader.stringForKey("text"), "Grüße \"quoted\" <tag> & more");
    EXPECT_EQ(reader.dataForKey("bytes"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(reader.dateForKey("when"), when);
    ASSERT_TRUE(reader.arrayForKey("list"));
    EXPECT_TRUE(UserDefaults::sameValue(QVariant(*reader.arrayForKey("list")), QVariant(list)));
    ASSERT_TRUE(reader.dictionaryForKey("dict"));
    EXPECT_TRUE(UserDefaults::sameValue(QVariant(*reader.dictionaryForKey("dict")), QVariant(dict)));
    // Typed reads of the wrong kind give nothing rather than a guess.
    EXPECT_FALSE(reader.dataForKey("text"));
    EXPECT_FALSE(reader.stringForKey("bytes"));
    // Numbers are the exception: a string read turns the integer into its decimal text, while
    // bytes are not turned into text.
    EXPECT_EQ(reader.stringForKey("count"), "42");
}

TEST(UserDefaults, NegativeIntegersSurviveLibplistsUnsignedIntegers) {
    // libplist 2.2 keeps integers as uint64: the cast must come back signed,
    // also from a file written with a plain negative number.
    const std::string domain = freshDomain();
    const auto file = UserDefaults::fileForDomain(domain);
    std::filesystem::create_directories(file.parent_path());
    {
        // The block closes the stream, so the text is on disk before the store below loads it.
        std::ofstream out(file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>a</key><integer>-3</integer><key>b</key><integer>18446744073709551615</integer>"
               "</dict></plist>\n";
    }
    UserDefaults defaults(domain);
    EXPECT_EQ(defaults.integerForKey("a"), -3);
    // 18446744073709551615 is 2^64 - 1, with all 64 bits set. Read as a signed number, that is -1.
    EXPECT_EQ(defaults.integerForKey("b"), -1);
    defaults.setInteger("c", -1000000000000LL);
    ASSERT_TRUE(defaults.synchronize());
    auto parsed = platform::PropertyList::parse(fileBytes(file));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("c").toLongLong(), -1000000000000LL);
    // This key was loaded but not changed here, so it must come through the rewrite with its sign.
    EXPECT_EQ(parsed->value("a").toLongLong(), -3);
}

TEST(UserDefaults, RegisteredValuesAreVisibleButNeverStored) {
    const std::string domain = freshDomain();
    UserDefaults defaults(domain);
    defaults.registerDefaults({{"registered", QVariant(true)}, {"both", QVariant(qlonglong(1))}});
    defaults.setInteger("both", 5);
    EXPECT_TRUE(defaults.boolForKey("registered"));
    EXPECT_EQ(defaults.integerForKey("both"), 5);
    EXPECT_TRUE(defaults.dictionaryRepresentation().contains("registered"));
    EXPECT_FALSE(defaults.persistentDomain().contains("registered"));
    defaults.removeObject("both");
    EXPECT_EQ(defaults.integerForKey("both"), 1);  // the registered value shows again
    defaults.setString("other", "x");
    ASSERT_TRUE(defaults.synchronize());
    auto parsed = platform::PropertyList::parse(fileBytes(defaults.file()));
    ASSERT_TRUE(parsed);
    // Neither registered key is in the file: one was only registered, and the stored value of the
    // other was removed before the write.
    EXPECT_EQ(parsed->keys(), QStringList{"other"});
    // An unknown key gives an invalid variant, no string, or false, depending on the kind of read.
    EXPECT_FALSE(defaults.objectForKey("missing").isValid());
    EXPECT_FALSE(defaults.stringForKey("missing"));
    EXPECT_FALSE(defaults.boolForKey("missing"));
}

TEST(UserDefaults, SynchronizeMergesOnlyTheKeysThisObjectChanged) {
    const std::string domain = freshDomain();
    UserDefaults first(domain);
    first.setString("kept", "old");
    first.setString("removed", "soon gone");
    ASSERT_TRUE(first.synchronize());

    UserDefaults second(domain);  // reads kept and removed
    std::vector<std::string> seen;
    second.observeAll([&](const std::string& key) { seen.push_back(key); });

    // These changes reach the file after the second store has loaded it, which leaves that store
    // with an outdated view.
    first.setString("fromFirst", "1");
    first.removeObject("removed");
    ASSERT_TRUE(first.synchronize());

    // Its stale view of the other keys must not overwrite the first's changes.
    second.setString("fromSecond", "2");
    // Writes fromSecond and takes over what changed in the file meanwhile: fromFirst appears and
    // removed goes away.
    ASSERT_TRUE(second.synchronize());
    EXPECT_EQ(second.stringForKey("fromFirst"), "1");
    EXPECT_FALSE(second.stringForKey("removed"));
    EXPECT_EQ(second.stringForKey("kept"), "old");
    // Sorted because the test does not depend on the order of the calls. The key kept is absent
    // since its value did not change.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"fromFirst", "fromSecond", "removed"}));

    // The first store has nothing of its own to write this time and still picks up the second's
    // key.
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(first.stringForKey("fromSecond"), "2");
    EXPECT_FALSE(first.stringForKey("removed"));
}

TEST(UserDefaults, AWritePersistsWithoutSynchronize) {
    const std::string domain = freshDomain();
    UserDefaults writer(domain);
    writer.setString("auto", "saved");
    // Whatever the exact delay, the value reaches the file by itself.
    EXPECT_TRUE(testsupport::spinUntil([&] {
        auto parsed = platform::PropertyList::parse(fileBytes(writer.file()));
        return parsed && parsed->value("auto").toString() == "saved";
    }));
}

TEST(UserDefaults, FolderAndFileArePrivate) {
    const std::string domain = freshDomain();
    UserDefaults defaults(domain);
    defaults.setBool("x", true);
    // Forces the write, so both the folder and the file exist before they are examined.
    ASSERT_TRUE(defaults.synchronize());
    struct stat info {};
    ASSERT_EQ(::stat(defaults.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(defaults.file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserDefaults, CorruptFileWarnsStartsEmptyAndIsRepairedByTheNextWrite) {
    // Three kinds of damage: text that is no property list, a well-formed one whose root is an
    // array instead of a dictionary, and raw bytes, whose length is given because they start with
    // zero.
    for (const std::string& garbage : {std::string("this is no property list <<<"),
                                      std::string("<?xml version=\"1.0\"?><plist><array><string>a</string></array></plist>"),
                                      std::string("\x00\x01\x02", 3)}) {
        SCOPED_TRACE(garbage);
        const std::string domain = freshDomain();
        const auto file = UserDefaults::fileForDomain(domain);
        std::filesystem::create_directories(file.parent_path());
        {
            std::ofstream out(file, std::ios::binary);
            out << garbage;
        }
        // Has to be in place before the store is constructed, since loading happens there and the
        // warning is expected right afterwards. The count is asserted first because the next check
        // reads element 0.
        WarningCapture capture;
        UserDefaults defaults(domain);
        ASSERT_EQ(capture.all().size(), 1u);
        EXPECT_NE(capture.all()[0].find("unreadable"), std::string::npos);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty());

        defaults.setString("fresh", "value");
        ASSERT_TRUE(defaults.synchronize());
        auto parsed = platform::PropertyList::parse(fileBytes(file));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->value("fresh").toString(), "value");
        // The damaged file is kept aside rather than lost.
        EXPECT_EQ(fileBytes(file.string() + ".corrupt").toStdString(), garbage);
        UserDefaults again(domain);
        EXPECT_EQ(again.stringForKey("fresh"), "value");
    }
}

TEST(UserDefaults, ObserversRunAfterTheChangeAndOutsideTheLocks) {
    UserDefaults defaults(freshDomain());
    std::vector<std::string> perKey;
    std::vector<std::string> any;
    // The token is kept so that this observer can be removed later. Both vectors are declared
    // after the store, so the callbacks must not run once the test body ends.
    auto keyToken = defaults.observe("watched", [&](const std::string& key) {
        // The new value is visible, and the store can be used from here.
        perKey.push_back(defaults.stringForKey(key).value_or("<none>"));
        defaults.setString("echo", "from observer");
    });
    defaults.observeAll([&](const std::string& key) { any.push_back(key); });

    defaults.setString("watched", "one");
    defaults.setString("watched", "one");  // no change, no call
    defaults.setString("other", "x");
    defaults.removeObject("watched");
    defaults.registerDefaults({{"watched", QVariant(QString("registered"))}});
    defaults.removeObserver(keyToken);
    defaults.setString("watched", "unobserved");

    // Removing the key reports a change with no value to read. Registering a default then makes a
    // value visible again, which counts as a change too. The last write comes after the observer
    // was removed.
    EXPECT_EQ(perKey, (std::vector<std::string>{"one", "<none>", "registered"}));
    // The first write runs the observer of that key, which sets echo, so echo is reported before
    // watched. Later runs set echo to the value it already has and report nothing. The remaining
    // entries are other, then watched for the removal, the registration and the last write.
    EXPECT_EQ(any, (std::vector<std::string>{"echo", "watched", "other", "watched", "watched", "watched"}));
}

TEST(UserDefaults, SharedObjectsAreOnePerName) {
    UserDefaults& a = UserDefaults::suite("test.suite.same");
    UserDefaults& b = UserDefaults::suite("test.suite.same");
    // Compares addresses, not contents. Two objects for one name would each have their own view
    // until synchronised, as the merge test shows.
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&UserDefaults::suite("test.suite.other"), &a);
    EXPECT_EQ(UserDefaults::standardUserDefaults().domain(), "de.marrowin.Vellumo");
    EXPECT_EQ(UserDefaults::standardUserDefaults().file().filename(), "de.marrowin.Vellumo.plist");
}

TEST(UserDefaults, UnsupportedValueIsRefusedWithAWarning) {
    WarningCapture capture;
    UserDefaults defaults(freshDomain());
    // A point is not a property list type, so nothing is stored and one warning is logged.
    defaults.setObject("size", QVariant::fromValue(QPoint(1, 2)));
    EXPECT_FALSE(defaults.objectForKey("size").isValid());
    EXPECT_EQ(capture.all().size(), 1u);
}

// The second process of the next test: it writes and synchronises, then ends.
TEST(UserDefaultsSecondProcess, DISABLED_Writer) {
    const char* domain = std::getenv("VELLUMO_DEFAULTS_CHILD_DOMAIN");
    // The variable is set by the parent process. When this test is started by hand it is absent,
    // and the test ends here before a null pointer becomes a string.
    ASSERT_NE(domain, nullptr);
    UserDefaults defaults(domain);
    defaults.setString("fromChild", "hello");
    // Removes a key that the parent stored before starting this process, so the parent can check
    // that removals are merged as well as additions.
    defaults.removeObject("removedByChild");
    ASSERT_TRUE(defaults.synchronize());
}

// Writes through the process-wide object and ends without synchronising.
TEST(UserDefaultsSecondProcess, DISABLED_WriterThatEndsAtOnce) {
    const char* domain = std::getenv("VELLUMO_DEFAULTS_CHILD_DOMAIN");
    ASSERT_NE(domain, nullptr);
    // There is no synchronize here on purpose: the value has to reach the file while the process
    // ends.
    UserDefaults::suite(domain).setString("lastWords", "kept");
}

namespace {

// Runs one disabled test of this same program and returns its exit code, 0 when it passed. A child
// that does not start, crashes or takes more than 60 seconds gives -1. By default a filter that
// matches no test also ends with 0, so callers check the stored values as well.
int runSecondProcess(const std::string& test, const std::string& domain) {
    QProcess child;
    // Starts from a copy of the parent's environment, so the two additions do not replace the
    // rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELLUMO_DEFAULTS_CHILD_DOMAIN", QString::fromStdString(domain));
    environment.insert("VELLUMO_KEEP_XDG", "1");  // the parent's private folders
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromStdString("--gtest_filter=UserDefaultsSecondProcess." + test),
                 "--gtest_also_run_disabled_tests"});
    if (!child.waitForFinished(60000)) return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

}  // namespace

TEST(UserDefaults, PendingWritesArePersistedWhenTheProgramEnds) {
    const std::string domain = freshDomain();
    ASSERT_EQ(runSecondProcess("DISABLED_WriterThatEndsAtOnce", domain), 0);
    // Constructed after the child has ended, so the value can only come from the file.
    UserDefaults defaults(domain);
    EXPECT_EQ(defaults.stringForKey("lastWords"), "kept");
}

TEST(UserDefaults, AValueWrittenByASecondProcessIsReadAfterSynchronize) {
    const std::string domain = freshDomain();
    UserDefaults defaults(domain);
    defaults.setString("removedByChild", "here");
    defaults.setString("mine", "parent");
    // The key must be on disk before the child starts, or the child would have nothing to remove.
    // Observing begins afterwards, which keeps these first writes out of the record.
    ASSERT_TRUE(defaults.synchronize());
    std::vector<std::string> seen;
    defaults.observeAll([&](const std::string& key) { seen.push_back(key); });

    ASSERT_EQ(runSecondProcess("DISABLED_Writer", domain), 0);

    EXPECT_FALSE(defaults.stringForKey("fromChild"));  // not before synchronising
    // Leaves a local change pending, so the next synchronize has to write it and take in the
    // child's changes together.
    defaults.setString("mine", "parent again");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.stringForKey("fromChild"), "hello");
    EXPECT_FALSE(defaults.stringForKey("removedByChild"));
    EXPECT_EQ(defaults.stringForKey("mine"), "parent again");
    std::sort(seen.begin(), seen.end());
    // One entry comes from the local write and two from the merge, the removal included.
    EXPECT_EQ(seen, (std::vector<std::string>{"fromChild", "mine", "removedByChild"}));
}
