/*
 * Sets process-wide test hooks before each test and takes them back afterwards, so that one test's
 * settings do not reach the next. A form test takes a config, gets a view from show(), enters text
 * with fill() and presses Send with sendAndWait(). It then reads the results from the members:
 * requests at the server, opened URLs, the count of dismissals and the captured log lines. Widgets
 * are reached by object name, so the names in the form are part of what the tests rely on.
 */
#pragma once

// What the support tests share: a real inbox on 127.0.0.1 (plain http is
// allowed for it, tests only), every log line of the test collected, files
// in a folder of the test's own, the URLs handed to the desktop recorded,
// and the form's stored e-mail and name cleared.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "app/libs/support/SupportFormConfig.h"
#include "app/libs/support/SupportFormPresenter.h"
#include "app/libs/support/SupportFormService.h"
#include "app/libs/support/SupportFormView.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

namespace supporttest {

// With the default empty endpoint a send ends as unavailable without a request; pass inbox() to
// reach the test's server.
inline vellumo::SupportFormConfig config(const QUrl& endpoint = QUrl()) {
    return vellumo::SupportFormConfig{endpoint, "Vellumo", {{"App Version", "1.0 (1)"}}, {}, {}, "", "", "support",
                                      {}, {}};
}

class Fixture : public ::testing::Test {
protected:
    testsupport::LocalHttpServer server;
    testsupport::LogCapture kitLines{testsupport::LogCapture::Source::kits};
    QTemporaryDir folder;
    std::vector<QUrl> opened;
    int dismissals = 0;

    void SetUp() override {
        vellumo::SupportFormService::setAllowPlainHttpForTesting(true);
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        // The form fills itself from these keys when it appears, so values stored earlier would
        // show up in the fields.
        defaults.removeObject(vellumo::SupportFormView::kEmailKey);
        defaults.removeObject(vellumo::SupportFormView::kNameKey);
        // The opener holds a pointer to this fixture, so TearDown() has to replace it before the
        // fixture is gone.
        platform::Workspace::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        vellumo::SupportFormService::setAllowPlainHttpForTesting(false);
        vellumo::SupportFormService::setIdleTimeoutForTesting(std::nullopt);
        vellumo::SupportFormView::setFilePickerForTesting(nullptr);
        platform::Workspace::setUrlOpener(nullptr);
        // Objects given to deleteLater() are destroyed here, while the members their callbacks may
        // touch still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QUrl inbox() const { return QUrl(QString::fromStdString(server.url("/api/kanvoy/inbound"))); }

    QString file(const QString& name, const QByteArray& content) {
        const QString path = QDir(folder.path()).filePath(name);
        QFile out(path);
        // An ASSERT cannot be used here, as it returns without a value. The file is closed when
        // the function ends, so the caller finds its content on disk.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }

    // A form on screen (offscreen), prefilled as it appears.
    std::unique_ptr<vellumo::SupportFormView> show(vellumo::SupportFormConfig with) {
        // The callback counts in this fixture, so the view must not outlive it.
        auto view = std::make_unique<vellumo::SupportFormView>(std::move(with), [this] { ++dismissals; });
        view->resize(520, 560);
        view->show();
        return view;
    }

    template <typename T>
    static T* child(QWidget* view, const char* name) {
        // Searches the whole tree below the view and gives null if no widget has both the type and
        // the name. fill() and sendAndWait() use the result at once and need their widgets to
        // exist.
        return view->findChild<T*>(QString::fromLatin1(name));
    }

    static void fill(vellumo::SupportFormView& view, const QString& email, const QString& name, const QString& message) {
        child<QLineEdit>(&view, "emailField")->setText(email);
        child<QLineEdit>(&view, "nameField")->setText(name);
        child<QPlainTextEdit>(&view, "messageEditor")->setPlainText(message);
    }

    static bool sendAndWait(vellumo::SupportFormView& view) {
        bool finished = false;
        // Connected before the click, because a send that fails at once may finish inside it.
        auto connection = QObject::connect(&view, &vellumo::SupportFormView::sendFinished, [&] { finished = true; });
        child<QPushButton>(&view, "sendButton")->click();
        // True means the send ended within 15 seconds, whether it succeeded or failed.
        const bool ok = testsupport::spinUntil([&] { return finished; }, std::chrono::seconds(15));
        // The slot refers to a local variable, so it must be gone before this function returns.
        QObject::disconnect(connection);
        return ok;
    }

    // No line of the test names what only the user and the inbox may see.
    void expectNoPersonalDataLogged(const std::vector<std::string>& secrets) {
        for (const auto& line : kitLines.messages()) {
            // Pass no empty text: it would be found in any line.
            for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
};

}  // namespace supporttest
