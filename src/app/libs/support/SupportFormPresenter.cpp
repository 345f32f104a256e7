/*
 * Opens support forms in top-level windows and works out the inbox address. present() first lets
 * go of the earlier window, then builds a view with a close callback, places the new window and
 * records it in window_. That pointer turns null by itself when the window is destroyed, so
 * dismiss() can be called at any time, also twice.
 */
#include "app/libs/support/SupportFormPresenter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/libs/support/SupportFormView.h"
#include "platform/core/LocalizedString.h"

#ifndef VELLUMO_SUPPORT_HOST
#define VELLUMO_SUPPORT_HOST ""
#endif

namespace vellumo {
namespace {

std::optional<QUrl>& endpointOverride() {
    static std::optional<QUrl> url;
    return url;
}

}  // namespace

SupportFormPresenter::SupportFormPresenter(QObject* parent) : QObject(parent) {}

SupportFormPresenter::~SupportFormPresenter() { dismiss(); }

QUrl SupportFormPresenter::defaultEndpointURL() {
    // Looked up before the cached address, so an override takes effect even after an earlier call,
    // and clearing it brings the cached one back.
    if (endpointOverride()) return *endpointOverride();
    // The host is checked when the build is configured.
    static const QUrl url = [] {
        const QString host = QString::fromUtf8(VELLUMO_SUPPORT_HOST);
        if (host.isEmpty()) return QUrl();
        // Strict parsing rejects a malformed host, such as one with a space, instead of repairing
        // it; the result is then an empty URL.
        QUrl made(QStringLiteral("https://") + host + QStringLiteral("/api/kanvoy/inbound"), QUrl::StrictMode);
        return made.isValid() && !made.host().isEmpty() ? made : QUrl();
    }();
    return url;
}

void SupportFormPresenter::setDefaultEndpointURLForTesting(std::optional<QUrl> url) { endpointOverride() = std::move(url); }

void SupportFormPresenter::present(const SupportFormConfig& config) {
    if (window_) {
        if (window_->isVisible()) {
            // Still on screen: it lives on by itself until it is closed.
            window_->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            window_->deleteLater();
        }
        window_ = nullptr;
    }

    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                            Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint |
                                            Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("SupportFormWindow"));
    window->setWindowTitle(platform::lc(QStringLiteral("support.form.title")));
    QPointer<SupportFormPresenter> presenter(this);
    QPointer<QWidget> own(window);
    // The callback may outlive the presenter or the window, hence the weak pointers. Both branches
    // defer deletion to the event loop, because the callback runs from the view inside that very
    // window.
    auto* view = new SupportFormView(config, [presenter, own] {
        // Each form closes its own window, whichever the presenter holds now.
        if (presenter && presenter->window_ == own) {
            presenter->dismiss();
        } else if (own) {
            own->close();
            own->deleteLater();
        }
    });
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->setMinimumSize(view->minimumSize());
    window->resize(520, 560);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1920 by 1080 at the origin, a window of 520 by 560 lands at (700,
        // 260).
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void SupportFormPresenter::dismiss() {
    if (window_) {
        window_->close();
        window_->deleteLater();
    }
    window_ = nullptr;
}

}  // namespace vellumo
