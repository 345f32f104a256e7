#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/document/SmartDocumentError.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Document.h"

namespace vellumo {

class MainViewController;

// The document of one open PDF: owns the document manager that holds its
// pages, reads and writes the file through it, makes the document window
// with its one controller, and drops Save commands that come too fast.
// Main thread only.
class SmartDocument : public platform::Document {
    Q_OBJECT
public:
    static constexpr double saveDebounceInterval = 0.3;

    explicit SmartDocument(QObject* parent = nullptr);
    ~SmartDocument() override;

    const std::shared_ptr<vellumokit::ZedodAZADocumentManager>& manager() const { return manager_; }
    // The controller of the document's window, or null.
    MainViewController* viewController() const;
    double lastSaveTime() const { return lastSaveTime_; }
    SmartDocumentError lastError() const { return lastError_; }

    // "Vellumo.app " and the short version, written into saved PDFs.
    static std::string producerFor(const std::string& shortVersion);

    bool readFromFile(const QString& path, QString* error) override;
    std::optional<QByteArray> dataOfType(const QString& type, QString* error) override;
    void saveDocument(QObject* sender) override;
    void makeWindowControllers() override;
    bool validateUserInterfaceItem(const platform::UserInterfaceItem& item) override;
    // Shows the file in the file manager.
    void doRevealInFinder(QObject* sender);

    // The steady clock of the Save throttle, seconds (tests inject one).
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

private:
    bool hasPagesAndIdleQueue() const;

    std::shared_ptr<vellumokit::ZedodAZADocumentManager> manager_;
    double lastSaveTime_ = 0;
    bool anySaveAccepted_ = false;
    std::function<double()> clock_;
    SmartDocumentError lastError_ = SmartDocumentError::cannotOpenURL;
    platform::ObserverToken bytesObserver_;
};

}  // namespace vellumo
