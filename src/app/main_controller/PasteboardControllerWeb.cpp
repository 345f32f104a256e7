// Web pages and e-mail messages printed to PDF for the import tasks: one
// converter per task, which blocks the task's thread, never the main thread.
#include "app/libs/logging_common/Log.h"
#include "app/libs/web2pdf/MailToHTML.h"
#include "app/libs/web2pdf/zvWebToPDF.h"
#include "app/main_controller/PasteboardController.h"
#include "kits/keshmail/KeshMail.h"

namespace vellumo {

std::optional<QByteArray> PasteboardController::printWebData(const QByteArray& html) {
    zvWebToPDF converter;
    return converter.performSync(zvWebToPDF::loadDataAction(html));
}

std::optional<QByteArray> PasteboardController::printWebURL(const QUrl& url) {
    zvWebToPDF converter;
    return converter.performSync(zvWebToPDF::loadURLAction(url));
}

std::optional<QByteArray> PasteboardController::printMail(const keshmail::KeshMail& message) {
    zvWebToPDF converter;
    // The page loads the message's parts from this converter's own address.
    const auto html = htmlForMail(message, converter.partsAddress());
    if (!html) {
        log().info("The e-mail message has no body to add");
        return std::nullopt;
    }
    return converter.performSync(zvWebToPDF::loadHTMLStringAction(*html, mailParts(message)));
}

}  // namespace vellumo
