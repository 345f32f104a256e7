#pragma once

#include <functional>
#include <utility>

namespace platform {

// Keeps one registered observer alive; letting it go (or invalidate())
// removes the observer. Safe to let go after the observed object has gone.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> remove) : remove_(std::move(remove)) {}
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    Observation(Observation&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            invalidate();
            remove_ = std::exchange(other.remove_, {});
        }
        return *this;
    }
    ~Observation() { invalidate(); }

    void invalidate() {
        if (auto remove = std::exchange(remove_, {})) {
            remove();
        }
    }
    bool isValid() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

}  // namespace platform
