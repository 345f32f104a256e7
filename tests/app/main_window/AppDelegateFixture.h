/*
 * Gives each test a fresh application delegate, while the document controller, the main queue and
 * the two dialog functions are shared by the process. SetUp replaces the dialogs with functions
 * that answer by themselves and then builds the delegate. TearDown lets running imports end,
 * closes the documents, destroys the delegate and removes the functions, in that order. The
 * helpers wait by turning the event loop, because the awaited work arrives there. Input files are
 * written to a temporary folder that goes away with the fixture.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "app/document/SmartDocument.h"
#include "app/main_controller/MainViewController.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_window/AppDelegate.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"
#include "support/EventLoop.h"
#include "support/PdfFixtures.h"

namespace testsupport {

// An application delegate without the start-up steps, the documents it makes
// closed after each test without questions.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The initialiser of a local static runs once, so the defaults are set by the first test
        // of the process and not again.
        static const bool defaults = [] {
            vellumo::UserDefaultsVellumo::setupDefaults();
            return true;
        }();
        (void)defaults;
        platform::Document::setCloseQuestionFunction(
            [](QWidget*, const QString&) { return platform::Document::CloseAnswer::dontSave; });
        // The function holds this fixture's address, so TearDown has to remove it. A derived
        // TearDown must therefore call this class's own.
        platform::Document::setAlertFunction([this](QWidget*, const QString& message, const QString&) { alerts.push_back(message); });
        delegate = std::make_unique<vellumo::AppDelegate>(vellumo::AppDelegate::WithoutStartUp{});
    }
    void TearDown() override {
        // Imports still under way finish before their documents go.
        for (platform::Document* document : documents()->documents()) {
            auto* smart = qobject_cast<vellumo::SmartDocument*>(document);
            if (smart != nullptr && smart->viewController() != nullptr) {
                auto* controller = smart->viewController();
                // Spun, not waited for: the tasks post to the main queue.
                spinUntil([controller] { return controller->tasks().operationCount() == 0; }, std::chrono::milliseconds(30000));
            }
        }
        // Finished tasks may have left blocks on the main queue; these run while the documents
        // still exist.
        settle();
        for (platform::Document* document : documents()->documents()) document->closeWithoutAsking();
        spinUntil([] { return platform::DocumentController::shared()->documents().empty(); });
        spinFor(std::chrono::milliseconds(5));
        delegate.reset();
        platform::Document::setCloseQuestionFunction(nullptr);
        platform::Document::setAlertFunction(nullptr);
    }

    static platform::DocumentController* documents() { return platform::DocumentController::shared(); }
    static std::size_t documentCount() { return documents()->documents().size(); }
    // nullptr for no document or one without a window controller; otherwise the window of the
    // first controller.
    static platform::Window* windowOf(platform::Document* document) {
        return document == nullptr || document->windowControllers().empty() ? nullptr
                                                                              : document->windowControllers().front()->window();
    }
    // Makes the window the active one and waits for the focus to arrive.
    static bool activate(QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        return spinUntil([window] { return QApplication::activeWindow() == window; });
    }
public:
    // Posts a marker and spins until it has run. Earlier blocks are done by then, as long as the
    // queue keeps its order.
    static void settle() {
        bool ran = false;
        platform::MainQueue::async([&ran] { ran = true; });
        spinUntil([&ran] { return ran; });
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
public:
    // Tests tell images apart by their size, so each one gets its own width.
    static QByteArray png(int width, int height, QColor color = Qt::red) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
protected:
    // Encodes the path as an address arrives from outside: the space in "Two Pages.pdf" becomes
    // %20.
    static QString address(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

    QTemporaryDir folder;
    std::unique_ptr<vellumo::AppDelegate> delegate;
    std::vector<QString> alerts;
};

}  // namespace testsupport
