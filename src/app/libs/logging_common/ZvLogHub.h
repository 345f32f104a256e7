#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "app/libs/logging_common/ZvLogHandler.h"

namespace vellumo {

// Fans each line out to its sinks in registration order, on the caller's
// thread. The lock only guards the list; sinks run outside it, so a sink may
// add or remove sinks (effective from the next line).
class ZvLogHub final : public ZvLogHandler {
public:
    static const std::shared_ptr<ZvLogHub>& shared();

    void addHandler(const std::shared_ptr<ZvLogHandler>& handler);
    void removeHandler(const std::shared_ptr<ZvLogHandler>& handler);
    std::size_t handlerCount() const;

    void log(ZvLogLevel level, std::string_view file, std::string_view function, std::int64_t line,
             const std::optional<std::string>& context, std::string_view message, const std::any& userInfo) override;
    void flush() override;

private:
    using List = std::vector<std::shared_ptr<ZvLogHandler>>;
    std::shared_ptr<const List> snapshot() const;

    // Copy-on-write: a line shares the current list instead of copying it.
    std::shared_ptr<const List> handlers_ = std::make_shared<const List>();
    mutable std::mutex lock_;
};

}  // namespace vellumo
