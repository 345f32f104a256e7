#include "kits/keshkit/KeshAsync.h"

#include <QThreadPool>
#include <exception>
#include <string>

#include "kits/keshkit/KeshLog.h"

namespace keshkit {
namespace {

QThreadPool& pool() {
    // A pool of its own, so that blocks waiting on other pools cannot starve
    // it; never torn down, as blocks may still run at exit.
    static QThreadPool* instance = [] {
        auto* created = new QThreadPool();
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *instance;
}

}  // namespace

void KeshAsync::async(std::function<void()> block) {
    if (!block) return;
    pool().start([block = std::move(block)] {
        try {
            block();
        } catch (const std::exception& error) {
            KeshLog::sharedObject().warning(std::string("KeshAsync: block failed: ") + error.what());
        } catch (...) {
            KeshLog::sharedObject().warning("KeshAsync: block failed");
        }
    });
}

}  // namespace keshkit
