#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Observation.h"
#include "platform/core/PlatformLog.h"

namespace platform {

// The observers of one object. notify() calls them in registration order on
// the calling thread, outside the list's lock, so an observer may add or
// remove observers (effective from the next notice) or call back into the
// observed object. Once its Observation is let go, an observer is not called
// again, and a call under way on another thread has returned (so do not let it
// go while holding a lock that the observer takes); an observer may let its
// own Observation go while it runs.
template <typename... Args>
class ObserverList {
public:
    using Callback = std::function<void(Args...)>;

    Observation add(Callback callback) {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        {
            std::lock_guard lock(core_->mutex);
            entry->id = core_->nextId++;
            core_->entries.push_back(entry);
        }
        std::weak_ptr<Core> weakCore = core_;
        std::uint64_t id = entry->id;
        return Observation([weakCore, id] {
            std::shared_ptr<Entry> entry;
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->mutex);
                auto it = std::find_if(core->entries.begin(), core->entries.end(),
                                       [id](const std::shared_ptr<Entry>& e) { return e->id == id; });
                if (it == core->entries.end()) return;
                entry = *it;
                core->entries.erase(it);
            }
            if (entry) entry->retire();
        });
    }

    void notify(Args... args) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(core_->mutex);
            snapshot = core_->entries;
        }
        for (const auto& entry : snapshot) {
            if (!entry->enter()) continue;
            try {
                entry->callback(args...);
            } catch (const std::exception& error) {
                platformLog(kPlatformLogWarning, std::string("Observer failed: ") + error.what());
            } catch (...) {
                platformLog(kPlatformLogWarning, "Observer failed with an unknown exception");
            }
            entry->leave();
        }
    }

    void removeAll() {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(core_->mutex);
            entries.swap(core_->entries);
        }
        for (auto& entry : entries) entry->retire();
    }

    std::size_t size() const {
        std::lock_guard lock(core_->mutex);
        return core_->entries.size();
    }

private:
    struct Entry {
        std::uint64_t id = 0;
        Callback callback;
        std::mutex mutex;
        std::condition_variable idle;
        bool alive = true;
        std::vector<std::thread::id> callers;  // threads inside the callback

        bool enter() {
            std::lock_guard lock(mutex);
            if (!alive) return false;
            callers.push_back(std::this_thread::get_id());
            return true;
        }
        void leave() {
            std::lock_guard lock(mutex);
            callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
            idle.notify_all();
        }
        // Waits for calls under way on other threads.
        void retire() {
            std::unique_lock lock(mutex);
            alive = false;
            const auto self = std::this_thread::get_id();
            idle.wait(lock, [&] {
                return std::all_of(callers.begin(), callers.end(), [&](std::thread::id id) { return id == self; });
            });
        }
    };
    struct Core {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace platform
