#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace vellumo {

// A value that is only ever touched under its lock.
template <typename T>
class ZvThreadSafe {
public:
    ZvThreadSafe() = default;
    explicit ZvThreadSafe(T value) : _value(std::move(value)) {}
    ZvThreadSafe(const ZvThreadSafe&) = delete;
    ZvThreadSafe& operator=(const ZvThreadSafe&) = delete;

    T value() const {
        std::lock_guard lock(_lock);
        return _value;
    }
    void setValue(T value) {
        std::lock_guard lock(_lock);
        _value = std::move(value);
    }
    // Runs the function with the value under the lock and returns its result.
    template <typename F>
    auto read(F&& function) const {
        std::lock_guard lock(_lock);
        return function(static_cast<const T&>(_value));
    }
    template <typename F>
    auto write(F&& function) {
        std::lock_guard lock(_lock);
        return function(_value);
    }

private:
    mutable std::mutex _lock;
    T _value{};
};

}  // namespace vellumo
