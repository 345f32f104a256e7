#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// A settings domain: the standard defaults of a deliverable (named by its
// bundle identifier) or a suite shared by several programs. Each domain is one
// XML property list, $XDG_CONFIG_HOME/vellumo/<domain>.plist (folder 0700,
// file 0600).
//
// Values are bool, qlonglong, double, QString, QByteArray, QDateTime,
// QVariantList and QVariantMap. A read gives the stored value, else the value
// registered in this process (registrations are never stored).
//
// A write is kept in memory and persisted by itself within about 0.2 s;
// synchronize() does it at once. Several processes share a file: synchronize
// takes an advisory lock, re-reads the file, merges only the keys this
// process changed (removals included) and writes the result atomically; keys
// that another process changed are taken over and signalled.
//
// Observers are called after the change, outside every lock, on the thread
// that made the change (for another process's change: the thread that ran
// the synchronisation).
class UserDefaults {
public:
    using Token = std::uint64_t;
    using Callback = std::function<void(const std::string& key)>;

    // The standard defaults of the running deliverable.
    static UserDefaults& standardUserDefaults();
    // The one object of this process for the suite of that name.
    static UserDefaults& suite(const std::string& name);
    static std::filesystem::path fileForDomain(std::string_view domain);

    // A separate object for the domain, reading its file now. Objects of the
    // process-wide accessors above live until the process ends and persist
    // pending writes at exit.
    explicit UserDefaults(std::string domain);
    UserDefaults(std::string domain, std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return domain_; }
    const std::filesystem::path& file() const { return file_; }

    // Invalid when the key has neither a stored nor a registered value.
    QVariant objectForKey(std::string_view key) const;
    // A text; numbers and Booleans are given as their digits.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers are true when not 0; texts "YES", "true" and non-zero numbers are true.
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<QByteArray> dataForKey(std::string_view key) const;
    std::optional<QVariantList> arrayForKey(std::string_view key) const;
    std::optional<QVariantMap> dictionaryForKey(std::string_view key) const;
    std::optional<QDateTime> dateForKey(std::string_view key) const;
    // Every visible value, registered ones included.
    QVariantMap dictionaryRepresentation() const;
    // The stored values only.
    QVariantMap persistentDomain() const;

    // An invalid value removes the key. A value of another type is refused
    // with a warning.
    void setObject(std::string_view key, const QVariant& value);
    void setBool(std::string_view key, bool value) { setObject(key, QVariant(value)); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, QVariant(qlonglong(value))); }
    void setDouble(std::string_view key, double value) { setObject(key, QVariant(value)); }
    void setString(std::string_view key, std::string_view value);
    void setData(std::string_view key, const QByteArray& value) { setObject(key, QVariant(value)); }
    void removeObject(std::string_view key) { setObject(key, QVariant()); }

    // Adds to this process's registered values (later registrations win).
    void registerDefaults(const QVariantMap& values);

    // Writes this process's changes and takes over those of others. False
    // when the file could not be written; the changes then stay pending.
    bool synchronize();

    // Called when the visible value of the key changes.
    Token observe(std::string key, Callback callback);
    // Called once per changed key, for every key.
    Token observeAll(Callback callback);
    void removeObserver(Token token);

    // The QVariant form a value is kept in; invalid for an unsupported type.
    static QVariant normalized(const QVariant& value);
    // Same type and same value (1 and true differ).
    static bool sameValue(const QVariant& a, const QVariant& b);

private:
    struct Observer {
        Token token;
        std::optional<std::string> key;
        std::shared_ptr<Callback> callback;
    };

    void load();
    QVariant visibleLocked(const QString& key) const;
    void schedulePersistLocked();
    void writerLoop();
    void notify(const std::vector<QString>& keys);
    void shutDown();

    const std::string domain_;
    const std::filesystem::path file_;

    mutable std::mutex mutex_;  // guards the maps and the writer's state
    QVariantMap stored_;
    QVariantMap registered_;
    std::map<QString, std::uint64_t> pending_;  // key -> generation of its last local change
    std::uint64_t generation_ = 0;
    std::optional<std::chrono::steady_clock::time_point> persistDue_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread writer_;

    std::mutex syncMutex_;  // one synchronisation at a time

    std::mutex observersMutex_;
    std::vector<Observer> observers_;
    Token nextToken_ = 1;

    friend struct UserDefaultsRegistry;
};

}  // namespace platform
