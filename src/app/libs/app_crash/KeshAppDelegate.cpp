#include "app/libs/app_crash/KeshAppDelegate.h"

#include <mutex>
#include <optional>

#include "app/libs/app_crash/KeshManager.h"

#ifndef VELLUMO_SENTRY_DSN
#define VELLUMO_SENTRY_DSN ""
#endif
#ifndef VELLUMO_ISSUES_URL
#define VELLUMO_ISSUES_URL ""
#endif

namespace vellumo {
namespace {

QPointer<QObject>& delegateSlot() {
    static QPointer<QObject> slot;  // touched on the main thread only
    return slot;
}

}  // namespace

KeshAppDelegate::KeshAppDelegate(QObject* parent) : QObject(parent) {}

KeshAppDelegate::~KeshAppDelegate() = default;

void KeshAppDelegate::init() {
    setApplicationDelegate(this);
    const std::string url = sentryURL();
    KeshManager::sharedManager().configureWithSentryDSN(sentryDNS(), url.empty() ? std::nullopt : std::optional(url),
                                                        sentryTags());
}

std::string KeshAppDelegate::sentryDNS() const { return VELLUMO_SENTRY_DSN; }

std::string KeshAppDelegate::sentryURL() const { return VELLUMO_ISSUES_URL; }

std::map<std::string, std::string> KeshAppDelegate::sentryTags() const { return {}; }

QObject* KeshAppDelegate::applicationDelegate() { return delegateSlot().data(); }

void KeshAppDelegate::setApplicationDelegate(QObject* delegate) { delegateSlot() = delegate; }

}  // namespace vellumo
