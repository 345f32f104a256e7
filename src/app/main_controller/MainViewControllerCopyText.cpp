// The document's whole text onto the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBoundaryFinder>

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "platform/core/LocalizedString.h"

namespace vellumo {

// "Hi, 42!" is cut into "Hi", ",", a blank, "42" and "!", so the result is 2; an empty text gives
// 0.
int MainViewController::wordCount(const QString& text) {
    int words = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    // Segments between word boundaries; blanks and punctuation hold no letter or digit.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        for (qsizetype i = start; i < end; ++i) {
            if (text.at(i).isLetterOrNumber()) {
                ++words;
                // One hit settles the segment; without the break "Hi" would count as two words.
                break;
            }
        }
        start = end;
    }
    return words;
}

void MainViewController::doCopyText(QObject*) {
    log().info("Manual copy full text");
    const auto document = manager()->document();
    const std::optional<QString> text = document ? document->string() : std::nullopt;
    // Without a document or a text the clipboard keeps what it had and no notification is sent.
    if (!text) return;
    // Plain text only.
    auto* data = new QMimeData;
    data->setText(*text);
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    notifyUser(platform::lc(QStringLiteral("The content has been copied.")),
               platform::lcc(QStringLiteral("%d words found."), wordCount(*text)));
}

}  // namespace vellumo
