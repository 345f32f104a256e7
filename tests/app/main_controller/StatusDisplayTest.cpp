/*
 * Checks the labels, progress box, drag types, toolbar state and settings action of the queue's
 * view controller. A test builds a QueueFixture, or its own controller and window, changes a
 * setting, the byte count or the task queue, and reads the widgets. Updates that come by
 * notification arrive later, so such tests spin the event loop before they compare. The user
 * defaults and the application delegate are shared by the process, so a test that sets them clears
 * them before it ends.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>

#include "QueueFixture.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/VisionLanguageName.h"
#include "kits/keshkit/KeshPasteboard.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/TessdataFolders.h"
#include "platform/core/ByteCountFormatter.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/Toolbar.h"

using testsupport::QueueFixture;
using testsupport::spinUntil;
using vellumo::TaskOperation;

namespace {

platform::UserDefaults& shared() { return vellumo::UserDefaultsVellumo::shared(); }

// An empty optional deletes the key, so a case can test the unset state even after an earlier case
// stored a value.
void setOrRemove(const char* key, const std::optional<QVariant>& value) {
    if (value) {
        shared().setObject(key, *value);
    } else {
        shared().removeObject(key);
    }
}

// A third model beside the system's "eng" and "deu", in the container folder.
void installFrenchModel() {
    // The file name makes "fra" a known code for the label. The content is just a word, so
    // recognition cannot run with it.
    const auto folder = vellumokit::TessdataFolders::container();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "fra.traineddata") << "model";
}

// Engine 0 gives the Tesseract label, built from ocrLanguages; engine 1 gives the system label,
// built from visionLanguage. An empty optional means the key is absent.
struct OcrLabelCase {
    const char* name;
    std::optional<QVariant> engine;
    std::optional<QVariant> ocrLanguages;
    std::optional<QVariant> visionLanguage;
    const char* expected;
};

}  // namespace

TEST(QueueStatusDisplay, OcrLabelTexts) {
    installFrenchModel();
    QueueFixture f(1);
    // Unknown codes are dropped before the label is worded: "deu++xyz" splits into "deu", an empty
    // part and "xyz", which leaves German alone. Two remaining languages are joined by "&", three
    // become a count, and none falls back to English.
    const OcrLabelCase cases[] = {
        {"tesseract, languages unset", 0, std::nullopt, std::nullopt, "Tesseract OCR: English"},
        {"two known codes", 0, QString("deu+eng"), std::nullopt, "Tesseract OCR: German & English"},
        {"three known codes", 0, QString("eng+deu+fra"), std::nullopt, "Tesseract OCR: 3 languages"},
        {"unknown codes only", 0, QString("xyz+abc"), std::nullopt, "Tesseract OCR: English"},
        {"empty part dropped", 0, QString("deu++xyz"), std::nullopt, "Tesseract OCR: German"},
        {"system engine, language unset", 1, QString("deu"), std::nullopt, "System OCR: English"},
        {"system engine, German", 1, std::nullopt, QString("de-DE"), "System OCR: German"},
        {"system engine, table entry", 1, std::nullopt, QString("zh-Hans"), "System OCR: Chinese (Simplified)"},
    };
    for (const auto& c : cases) {
        setOrRemove(vellumokit::OCREngine, c.engine ? std::optional<QVariant>(QVariant(qlonglong(c.engine->toInt())))
                                                    : std::nullopt);
        setOrRemove(vellumokit::OCRLanguages, c.ocrLanguages);
        setOrRemove(vellumokit::VisionLanguage, c.visionLanguage);
        f.controller->updateOCRLabel();
        EXPECT_EQ(f.controller->ocrLabel()->text().toStdString(), c.expected) << c.name;
    }
    // Later tests share this store and would otherwise start with the last case's engine 1 and
    // "zh-Hans".
    shared().removeObject(vellumokit::OCREngine);
    shared().removeObject(vellumokit::OCRLanguages);
    shared().removeObject(vellumokit::VisionLanguage);
}

TEST(QueueStatusDisplay, VisionLanguageNames) {
    EXPECT_EQ(vellumo::visionLanguageName(std::nullopt), "English");
    EXPECT_EQ(vellumo::visionLanguageName(std::string("fr-FR")), "French");
    EXPECT_EQ(vellumo::visionLanguageName(std::string("zh-Hant")), "Chinese (Traditional)");
    // Unknown and empty identifiers get the same fallback as an absent one, so a caller need not
    // check first.
    EXPECT_EQ(vellumo::visionLanguageName(std::string("qqq-Bogus")), "English");
    EXPECT_EQ(vellumo::visionLanguageName(std::string("")), "English");
}

TEST(QueueStatusDisplay, StatusLabelShowsTheByteCount) {
    QueueFixture f(2);
    ASSERT_TRUE(spinUntil([&] { return !f.controller->statusLabel()->text().isEmpty(); }));
    const std::int64_t bytes = f.manager->byteCount();
    ASSERT_GT(bytes, 0);
    EXPECT_FALSE(f.controller->statusLabel()->isHidden());
    EXPECT_EQ(f.controller->statusLabel()->text(), platform::ByteCountFormatter::stringFromByteCount(bytes));
    EXPECT_TRUE(QRegularExpression("^\\d+ KB$").match(f.controller->statusLabel()->text()).hasMatch())
        << f.controller->statusLabel()->text().toStdString();

    // A change of the document's bytes reaches the label through the manager's notification.
    const QString before = f.controller->statusLabel()->text();
    // Forty pages add enough bytes to change the rounded KB text. A tiny insertion could leave the
    // text as it was, and the wait below would time out.
    f.manager->real().insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(40)), -1);
    ASSERT_TRUE(spinUntil([&] { return f.controller->statusLabel()->text() != before; }));
    EXPECT_EQ(f.controller->statusLabel()->text(),
              platform::ByteCountFormatter::stringFromByteCount(f.manager->byteCount()));
}

TEST(QueueStatusDisplay, NoDataHidesTheStatusLabel) {
    QueueFixture f(1);
    // Waits on the update counter, because two counts may give the same text or leave the label
    // hidden. The counter is read before the call, so this update's own increment ends the wait.
    auto count = [&](std::int64_t bytes) {
        f.manager->byteCountOverride = bytes;
        const int before = f.controller->statusUpdates();
        f.controller->updateStatusLabel();
        EXPECT_TRUE(spinUntil([&] { return f.controller->statusUpdates() > before; }));
        QueueFixture::settle();
    };
    for (std::int64_t bytes : {std::int64_t{0}, std::int64_t{-1}}) {
        count(bytes);
        EXPECT_TRUE(f.controller->statusLabel()->isHidden()) << bytes;
    }
    // The text is written even while the label is hidden, so it shows the loop's last value, -1.
    EXPECT_EQ(f.controller->statusLabel()->text(), "-1 byte");
    count(0);
    EXPECT_EQ(f.controller->statusLabel()->text(), "Zero KB");
    // A positive count brings the label back; 1234567 bytes are about 1.23 million, shown with one
    // decimal.
    count(1234567);
    EXPECT_FALSE(f.controller->statusLabel()->isHidden());
    EXPECT_EQ(f.controller->statusLabel()->text(), "1.2 MB");
}

TEST(QueueStatusDisplay, OutletsAreNamedWidgets) {
    QueueFixture f(1, false);
    QWidget* view = f.controller->view();
    // findChild() looks up by object name, so renaming a widget breaks this test even if its
    // accessor still works.
    for (const char* name : {"progressBox", "progressIndicator", "progressTitleField", "statusLabel", "ocrLabel",
                             "ocrButton"}) {
        EXPECT_NE(view->findChild<QWidget*>(name), nullptr) << name;
    }
    EXPECT_EQ(view->findChild<QWidget*>("progressBox"), f.controller->progressBox());
    EXPECT_TRUE(f.controller->progressBox()->isHidden());
}

TEST(QueueStatusDisplay, TitleOfTheStartedTaskStaysAfterTheDrain) {
    QueueFixture f(1);
    f.controller->addTask("Webpage Import", [](TaskOperation&) {});
    f.drain();
    QueueFixture::settle();
    EXPECT_EQ(f.controller->progressTitleField()->text(), "Webpage Import");
    EXPECT_TRUE(f.controller->progressBox()->isHidden());
}

TEST(QueueStatusDisplay, SettingsReachTheLabelOnlyWhileShown) {
    QueueFixture f(1);
    shared().setObject(vellumokit::OCREngine, qlonglong(0));
    shared().setString(vellumokit::OCRLanguages, "deu");
    ASSERT_TRUE(spinUntil([&] { return f.controller->ocrLabel()->text() == "Tesseract OCR: German"; }));

    f.window->hide();
    ASSERT_FALSE(f.controller->isAppeared());
    shared().setString(vellumokit::OCRLanguages, "eng");
    // Gives a stray update the chance to run, so the unchanged German text proves that a hidden
    // view ignores the setting.
    QueueFixture::settle();
    EXPECT_EQ(f.controller->ocrLabel()->text(), "Tesseract OCR: German");

    f.window->show();  // observes again, and relabels at once
    EXPECT_EQ(f.controller->ocrLabel()->text(), "Tesseract OCR: English");
    shared().removeObject(vellumokit::OCREngine);
    shared().removeObject(vellumokit::OCRLanguages);
}

TEST(QueueStatusDisplay, WindowAcceptsThePasteboardTypes) {
    QueueFixture f(1);
    EXPECT_EQ(f.window->registeredDraggedTypes(), keshkit::KeshPasteboard::supportedTypes());
    EXPECT_TRUE(f.window->acceptDrops());

    // sendEvent() returns after the handler has run, so the mime data and the event can live on
    // the stack and the accepted flag can be read at once.
    auto dragWith = [&](const QString& type) {
        QMimeData data;
        data.setData(type, "x");
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.window.get(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(dragWith("application/pdf"));
    EXPECT_FALSE(dragWith("application/x-unknown"));
}

namespace {

// The layer above would validate its document commands by the queue.
class ValidatingController : public vellumo::QueueViewController {
public:
    ValidatingController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager)
        : QueueViewController(std::move(manager)) {
        // The empty handler gives "doOCR:" a target, which leaves the validation below to decide
        // whether its toolbar item is enabled.
        addAction("doOCR:", [](QObject*) {});
    }
    bool validateUserInterfaceItem(const platform::UserInterfaceItem& item) override {
        if (item.action == "doOCR:") return tasks().operationCount() == 0;
        return true;
    }
};

class Delegate : public platform::Responder {
public:
    Delegate() {
        // The handler keeps a plain pointer to this object, which must therefore outlive its use
        // as application delegate.
        addAction("doOpenPreferencesOCR:", [this](QObject* sender) {
            ++calls;
            lastSender = sender;
        });
    }
    int calls = 0;
    QObject* lastSender = nullptr;
};

}  // namespace

TEST(QueueStatusDisplay, ToolbarFollowsTheQueue) {
    auto manager = std::make_shared<testsupport::CountingManager>(1);
    ValidatingController controller(manager);
    platform::Window window;
    window.setContentViewController(&controller);
    QAction* ocr = window.toolbar()->addAction("OCR");
    platform::ActionRouter::connect(ocr, "doOCR:", &window);
    window.show();

    testsupport::Gate gate;
    // The gate keeps the task in the queue until the disabled state has been seen; an empty task
    // could finish before the toolbar was looked at. The task refers to the local gate, so the
    // test waits for the queue before returning.
    controller.addTask("Text Recognition", [&](TaskOperation&) { gate.wait(); });
    ASSERT_TRUE(spinUntil([&] { return !ocr->isEnabled(); }));
    gate.open();
    controller.tasks().waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(spinUntil([&] { return ocr->isEnabled(); }));
    // The controller lives on the stack, so the window lets go of it before either is destroyed.
    window.setContentViewController(nullptr);
}

TEST(QueueStatusDisplay, ShowOcrGoesToTheApplicationDelegate) {
    QueueFixture f(1);
    f.controller->doShowOCR(nullptr);  // no delegate: nothing happens
    Delegate delegate;
    platform::ActionRouter::setApplicationDelegate(&delegate);
    // The click runs the controller's doShowOCR, which sends "doOpenPreferencesOCR:" on to the
    // delegate with the button as sender. The later sendAction() enters the same path by name,
    // starting at the window.
    f.controller->ocrButton()->click();
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.lastSender, f.controller->ocrButton());
    EXPECT_TRUE(platform::ActionRouter::sendAction("doShowOCR:", nullptr, f.window.get()));
    EXPECT_EQ(delegate.calls, 2);
    // The router was given the address of a local object, so it is reset before that object goes
    // away.
    platform::ActionRouter::setApplicationDelegate(nullptr);
}
