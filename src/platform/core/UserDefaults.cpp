/*
 * Keeps named sets of settings in memory and carries them to and from property list files that
 * several processes may share. A setter changes stored_, notes the key in pending_ and asks for a
 * write, which the writer thread makes by calling synchronize to merge the noted keys into the
 * file. The typed getters take one value under mutex_, stored before registered, and convert it
 * outside the lock. Where both are needed, syncMutex_ is taken before mutex_, and observers are
 * called with neither held. The registry holds one object per domain name and shuts them down when
 * the process ends.
 */
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/BundleInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"
#include "platform/core/PrivateFolder.h"
#include "platform/core/PropertyList.h"

namespace platform {

// The process-wide objects, never destroyed: threads may still read settings
// while the process ends. Their pending writes are persisted at exit.
struct UserDefaultsRegistry {
    std::mutex mutex;
    std::map<std::string, UserDefaults*> domains;

    static UserDefaultsRegistry& shared() {
        static UserDefaultsRegistry* registry = [] {
            auto* created = new UserDefaultsRegistry;
            // Flushed when the application object goes, while the program's
            // folders are still in place, and again at exit for writes made
            // later or by programs without one.
            qAddPostRoutine([] { UserDefaultsRegistry::shared().flushAll(); });
            std::atexit([] { UserDefaultsRegistry::shared().flushAll(); });
            return created;
        }();
        return *registry;
    }

    // The object is built, and its file read, while the registry is locked, so two threads asking
    // for the same new name get one object and not two with separate pending changes.
    UserDefaults& domain(const std::string& name) {
        std::lock_guard lock(mutex);
        UserDefaults*& slot = domains[name];
        if (slot == nullptr) slot = new UserDefaults(name);
        return *slot;
    }

    // Works on a copy of the pointers because shutDown can call observers, and an observer that
    // asks for a domain would otherwise block on this mutex. It may run twice; the second run
    // writes what was set after the first.
    void flushAll() {
        std::vector<UserDefaults*> all;
        {
            std::lock_guard lock(mutex);
            for (auto& [name, defaults] : domains) all.push_back(defaults);
        }
        for (UserDefaults* defaults : all) defaults->shutDown();
    }
};

namespace {

// A string_view need not end in a null byte, so the length is passed along.
QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

// Holds an advisory lock on a file beside the settings file; the settings
// file itself is replaced by renames, so it cannot carry the lock.
class FileLock {
public:
    // Waits until the lock is free. When the file cannot be opened, fd_ stays -1 and the
    // destructor has nothing to release.
    explicit FileLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            platformLog(kPlatformLogWarning, "UserDefaults: cannot open the lock file " + path.string() + ": " +
                                                 std::strerror(errno));
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            // A signal can interrupt the wait with EINTR, which is no failure, so the loop asks
            // again; another error ends it.
            if (errno != EINTR) {
                platformLog(kPlatformLogWarning, "UserDefaults: cannot lock " + path.string() + ": " +
                                                     std::strerror(errno));
                break;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// Creates the parents first and leaves only the last folder to PrivateFolder. The error code of
// the parents is not looked at.
bool ensureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (std::string why; !PrivateFolder::make(folder, &why)) {
        platformLog(kPlatformLogWarning, "UserDefaults: the settings folder: " + why);
        return false;
    }
    return true;
}

// The common number conversion behind the Boolean, integer and double getters. Texts are trimmed
// and must be a number as a whole, with a point for decimals: " 2.5 " gives 2.5, "2.5 cm" gives
// none.
std::optional<double> numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok) return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() { return UserDefaultsRegistry::shared().domain(mainBundleInfo().identifier); }

UserDefaults& UserDefaults::suite(const std::string& name) { return UserDefaultsRegistry::shared().domain(name); }

std::filesystem::path UserDefaults::fileForDomain(std::string_view domain) {
    return Paths::configHome() / "vellumo" / (std::string(domain) + ".plist");
}

// The name is copied, not moved, because both arguments are made from it and C++ does not fix
// which is evaluated first.
UserDefaults::UserDefaults(std::string domain) : UserDefaults(domain, fileForDomain(domain)) {}

UserDefaults::UserDefaults(std::string domain, std::filesystem::path file)
    : domain_(std::move(domain)), file_(std::move(file)) {
    load();
}

UserDefaults::~UserDefaults() { shutDown(); }

// Stops the writer, then writes what is left on the calling thread. The object can still be used
// afterwards, but a later change gets no timed write and waits in pending_ for synchronize or
// another shutDown.
void UserDefaults::shutDown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, and an observer run by the writer may be what leads here.
    // Joining first lets a write under way finish before pending_ is looked at.
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        pending = !pending_.empty();
    }
    // Called without mutex_, which synchronize locks itself.
    if (pending) synchronize();
}

void UserDefaults::load() {
    PropertyList::ReadResult result = PropertyList::readFile(file_);
    if (result.status == PropertyList::ReadStatus::unreadable) {
        // Never fatal: the program goes on with empty settings, and the next
        // write replaces the file.
        platformLog(kPlatformLogWarning, "UserDefaults: settings file " + file_.string() + " is unreadable (" +
                                             result.error + "); starting with empty settings");
        return;
    }
    std::lock_guard lock(mutex_);
    stored_ = std::move(result.values);
}

// The caller must hold mutex_. The result is an invalid QVariant when neither map has the key.
QVariant UserDefaults::visibleLocked(const QString& key) const {
    auto it = stored_.constFind(key);
    if (it != stored_.constEnd()) return *it;
    return registered_.value(key);
}

QVariant UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return visibleLocked(keyText(key));
}

// Converts single values only; missing keys, data, dates, lists and maps give none.
// QString::number keeps six significant digits, so a stored 0.12345678 reads as "0.123457".
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::LongLong:
        return std::to_string(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble()).toStdString();
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Only these two words need a test of their own. Other texts go through numberOf: "1" is
        // true, "0" is false, and "no" is false because it is not a number.
        if (text.compare("YES", Qt::CaseInsensitive) == 0 || text.compare("true", Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    const auto number = numberOf(value);
    return number && *number != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    // Integers skip the conversion to double, which is exact only up to 2^53: 9007199254740993
    // would come back as 9007199254740992.
    if (value.typeId() == QMetaType::LongLong) return value.toLongLong();
    const auto number = numberOf(value);
    // Texts such as "nan" and "inf" parse as doubles but have no integer form, so they read as 0,
    // like a missing key.
    if (!number || !std::isfinite(*number)) return 0;
    // Casting a double outside the 64-bit range is undefined, so the number is held just inside
    // it: 1e30 gives 9200000000000000000. The cast drops the fraction, so "2.9" gives 2 and -2.9
    // gives -2.
    return static_cast<std::int64_t>(std::clamp(*number, -9.2e18, 9.2e18));
}

double UserDefaults::doubleForKey(std::string_view key) const { return numberOf(objectForKey(key)).value_or(0.0); }

// This getter and the three after it convert nothing: a value of another type gives none, the same
// as a missing key.
std::optional<QByteArray> UserDefaults::dataForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

std::optional<QVariantList> UserDefaults::arrayForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

std::optional<QDateTime> UserDefaults::dateForKey(std::string_view key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QDateTime) return std::nullopt;
    return value.toDateTime();
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    // Starts from the registered values so that the stored ones, inserted later, replace them
    // under the same key.
    QVariantMap all = registered_;
    for (auto it = stored_.constBegin(); it != stored_.constEnd(); ++it) all.insert(it.key(), it.value());
    return all;
}

QVariantMap UserDefaults::persistentDomain() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

// Brings related types to one form, so that an int 5 and a qlonglong 5 compare equal in sameValue,
// which also looks at the type. Lists and maps are converted to every depth.
QVariant UserDefaults::normalized(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QVariant(value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray());
    case QMetaType::QDateTime:
        return QVariant(value.toDateTime());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            QVariant converted = normalized(item);
            // One unsupported item refuses the whole list, and an invalid QVariant counts as one;
            // no list is stored with items left out.
            if (!converted.isValid()) return {};
            list.append(converted);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantHash:
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            QVariant converted = normalized(it.value());
            if (!converted.isValid()) return {};
            map.insert(it.key(), converted);
        }
        return QVariant(map);
    }
    default:
        return {};
    }
}

bool UserDefaults::sameValue(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid()) return false;
    if (!a.isValid()) return true;
    // QVariant's own comparison converts between number types and would call 1 and 1.0 equal, so
    // the types are compared first. Lists and maps are walked by hand for the same reason, to hold
    // their items to this rule too.
    if (a.typeId() != b.typeId()) return false;
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size()) return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameValue(left[i], right[i])) return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        // QMap gives its keys in sorted order, so the order of insertion does not matter. Equal
        // keys also make the lookups below certain to find their partner.
        if (left.keys() != right.keys()) return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!sameValue(it.value(), right.value(it.key()))) return false;
        }
        return true;
    }
    return a == b;
}

void UserDefaults::setString(std::string_view key, std::string_view value) {
    setObject(key, QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))));
}

// The one path for every setter and for removal. An invalid value leaves next invalid, which means
// removal from here on; a value that normalized refuses changes nothing.
void UserDefaults::setObject(std::string_view key, const QVariant& value) {
    QVariant next;
    if (value.isValid()) {
        next = normalized(value);
        if (!next.isValid()) {
            platformLog(kPlatformLogWarning, "UserDefaults: value of type " + std::string(value.typeName() ? value.typeName() : "?") +
                                                 " for key " + std::string(key) + " cannot be stored");
            return;
        }
    }
    const QString name = keyText(key);
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        const QVariant before = visibleLocked(name);
        if (next.isValid()) {
            stored_.insert(name, next);
        } else {
            stored_.remove(name);
        }
        // The number marks this very change, so synchronize can tell whether the key was set again
        // while it was writing. Removed keys are noted too, or the merge would bring them back
        // from the file.
        pending_[name] = ++generation_;
        // Compares what readers see, not what is stored. Removing a stored 3 above a registered 3
        // signals nothing, yet the removal is still written.
        changed = !sameValue(before, visibleLocked(name));
        schedulePersistLocked();
    }
    // Done after mutex_ is released, so that observers can read and set values here.
    if (changed) notify({name});
}

// Registered values are not noted in pending_ and so cause no write. A value of an unsupported
// type is skipped and the others are still taken.
void UserDefaults::registerDefaults(const QVariantMap& values) {
    std::vector<QString> changed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = values.begin(); it != values.end(); ++it) {
            QVariant value = normalized(it.value());
            if (!value.isValid()) {
                platformLog(kPlatformLogWarning, "UserDefaults: registered value for key " + it.key().toStdString() +
                                                     " has an unsupported type");
                continue;
            }
            const QVariant before = visibleLocked(it.key());
            registered_.insert(it.key(), value);
            // A registration hidden by a stored value changes nothing for readers and is not
            // signalled.
            if (!sameValue(before, visibleLocked(it.key()))) changed.push_back(it.key());
        }
    }
    notify(changed);
}

// The caller must hold mutex_. Once stopping_ is set no writer may be started, since shutDown has
// already joined the old one or is about to.
void UserDefaults::schedulePersistLocked() {
    if (stopping_) return;
    if (!persistDue_) {
        // The first change of a burst sets the time; later ones do not push it
        // back, so a write never waits longer than this.
        persistDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        wake_.notify_all();
    }
    // The thread starts with the first change, so an object that is only read has none. Its loop
    // first takes mutex_ and so waits until the caller lets go.
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
}

// Sleeps until a time is set, then until that time comes. With a change at 0 ms and another at 150
// ms, both are written at about 200 ms.
void UserDefaults::writerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!persistDue_) {
            wake_.wait(lock);
            continue;
        }
        const auto due = *persistDue_;
        // True means the plan changed: the object is stopping, or another synchronize cleared or
        // replaced the time. The loop then looks again, and only a time that is still the same
        // leads to a write.
        if (wake_.wait_until(lock, due, [&] { return stopping_ || !persistDue_ || *persistDue_ != due; })) {
            continue;
        }
        // synchronize locks mutex_ itself, reads and writes files and calls observers, so the lock
        // must be given up around it.
        lock.unlock();
        synchronize();
        lock.lock();
    }
}

// Runs in three steps: copy the pending changes, merge them into the file under the file lock,
// then take the result into memory. mutex_ is free during the file work, so getters and setters do
// not wait for the disk.
bool UserDefaults::synchronize() {
    std::vector<QString> changedKeys;
    bool written = true;
    {
        std::lock_guard syncLock(syncMutex_);
        std::map<QString, std::pair<std::uint64_t, QVariant>> local;
        {
            std::lock_guard lock(mutex_);
            // For a removed key stored_.value gives an invalid QVariant, which the merge below
            // reads as removal.
            for (const auto& [key, generation] : pending_) local[key] = {generation, stored_.value(key)};
            // Cleared under the same lock as the copy, so a change made after it sets a new time
            // and gets a write of its own.
            persistDue_.reset();
        }

        QVariantMap merged;
        {
            const bool haveFolder = ensureFolder(file_.parent_path());
            std::optional<FileLock> fileLock;
            if (haveFolder) fileLock.emplace(std::filesystem::path(file_.string() + ".lock"));
            // Read only once the lock is requested and kept under it through the write, so changes
            // that another process wrote before are merged and not overwritten.
            PropertyList::ReadResult disk = PropertyList::readFile(file_);
            const bool corrupt = disk.status == PropertyList::ReadStatus::unreadable;
            merged = std::move(disk.values);
            for (const auto& [key, change] : local) {
                if (change.second.isValid()) {
                    merged.insert(key, change.second);
                } else {
                    merged.remove(key);
                }
            }
            if (corrupt) {
                platformLog(kPlatformLogWarning, "UserDefaults: settings file " + file_.string() + " is unreadable (" +
                                                     disk.error + ")" +
                                                     (local.empty() ? "" : "; it is replaced by the current settings"));
            }
            // Without local changes the file is not written; the call then only takes over what
            // others have stored, and returns true.
            if (!local.empty()) {
                if (!haveFolder) {
                    written = false;
                } else {
                    if (corrupt) {
                        // Keep the damaged file for whoever wants to look at it.
                        std::error_code ec;
                        // An earlier copy is replaced. A failed copy is ignored and does not hold
                        // up the write.
                        std::filesystem::copy_file(file_, file_.string() + ".corrupt",
                                                   std::filesystem::copy_options::overwrite_existing, ec);
                    }
                    std::string error;
                    written = PropertyList::writeFileAtomically(file_, merged, &error);
                    if (!written) {
                        platformLog(kPlatformLogWarning, "UserDefaults: cannot write " + file_.string() + ": " + error);
                    }
                }
            }
        }

        std::lock_guard lock(mutex_);
        QVariantMap next = merged;
        if (written) {
            for (const auto& [key, change] : local) {
                auto it = pending_.find(key);
                // Only the change that was written is struck off. If the key was copied with
                // number 5 and set again during the write, it now has 6 and stays pending.
                if (it != pending_.end() && it->second == change.first) pending_.erase(it);
            }
        }
        // Changes made meanwhile (or not written) stay as this process has them.
        for (const auto& [key, generation] : pending_) {
            // A key that is pending but not in stored_ was removed here, so it is taken out of the
            // file's values as well.
            auto it = stored_.constFind(key);
            if (it != stored_.constEnd()) {
                next.insert(key, *it);
            } else {
                next.remove(key);
            }
        }
        // Keys from both the old and the new values, so that one which another process removed is
        // compared too.
        std::set<QString> keys;
        for (auto it = stored_.constBegin(); it != stored_.constEnd(); ++it) keys.insert(it.key());
        for (auto it = next.constBegin(); it != next.constEnd(); ++it) keys.insert(it.key());
        for (const QString& key : keys) {
            // Must come before stored_ is replaced, as visibleLocked still reads the old values.
            // Changes made by setObject are already in them and are not signalled twice.
            const QVariant before = visibleLocked(key);
            auto found = next.constFind(key);
            const QVariant after = found != next.constEnd() ? *found : registered_.value(key);
            if (!sameValue(before, after)) changedKeys.push_back(key);
        }
        stored_ = std::move(next);
        // Changes that failed to be written wait for the next change rather
        // than being retried in a loop.
    }
    notify(changedKeys);
    return written;
}

UserDefaults::Token UserDefaults::observe(std::string key, Callback callback) {
    std::lock_guard lock(observersMutex_);
    Token token = nextToken_++;
    // The callback sits behind a shared_ptr, so notify's copy of the list is cheap and keeps the
    // callback alive if it is removed meanwhile.
    observers_.push_back(Observer{token, std::move(key), std::make_shared<Callback>(std::move(callback))});
    return token;
}

UserDefaults::Token UserDefaults::observeAll(Callback callback) {
    std::lock_guard lock(observersMutex_);
    Token token = nextToken_++;
    observers_.push_back(Observer{token, std::nullopt, std::make_shared<Callback>(std::move(callback))});
    return token;
}

// An unknown token is ignored. A notify already under way uses its own copy and may still call the
// removed callback, so what that captures must last until then.
void UserDefaults::removeObserver(Token token) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [&](const Observer& o) { return o.token == token; });
}

// Callbacks run from a copy without the lock, so they may add or remove observers; one added now
// is first called at the next notify. Calls go key by key, in order of registration.
void UserDefaults::notify(const std::vector<QString>& keys) {
    if (keys.empty()) return;
    std::vector<Observer> snapshot;
    {
        std::lock_guard lock(observersMutex_);
        snapshot = observers_;
    }
    for (const QString& key : keys) {
        const std::string name = key.toStdString();
        for (const Observer& o : snapshot) {
            if (!o.key || *o.key == name) (*o.callback)(name);
        }
    }
}

}  // namespace platform
