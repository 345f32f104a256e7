#pragma once

#include <QByteArray>
#include <QUrl>
#include <memory>
#include <optional>

namespace vellumo {

// Receives what the scanner window scanned or imported. The scanner view
// holds it weakly, through its lifetime token.
class zvScannerDelegate {
public:
    virtual ~zvScannerDelegate() = default;

    // The PNG data of one image.
    virtual void handleScanData(const QByteArray& data) = 0;
    // The ScanSnap help page; none gives the built-in one.
    virtual std::optional<QUrl> scanSnapHelpURL() { return std::nullopt; }

    std::weak_ptr<const void> scannerDelegateLifetime() const { return life_; }

private:
    std::shared_ptr<const void> life_ = std::make_shared<int>(0);
};

}  // namespace vellumo
