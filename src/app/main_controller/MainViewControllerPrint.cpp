// Printing the document as the PDF it is.
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "platform/ui/PrintOperation.h"
#include "platform/ui/Window.h"

namespace vellumo {

void MainViewController::doPrint(QObject*) {
    log().info("Manual print");
    // Only over a document window: a closing document prints nothing.
    platform::Window* owner = window();
    if (owner == nullptr) return;
    const auto document = manager()->document();
    if (!document || document->pageCount() == 0) return;
    auto data = manager()->data();
    if (!data) return;
    // Whatever the document's name.
    auto* operation =
        platform::PrintOperation::printOperation(std::move(*data), document->pageCount(), QStringLiteral("Vellumo"));
    if (operation == nullptr) return;
    operation->runModal(owner);
}

}  // namespace vellumo
