// vellumo-ocr on files whose pages are too large to draw at 300 dpi: an
// image file that names no resolution and a poster scanned at 102 dpi.
#include <gtest/gtest.h>

#include "app/action/ActionPrograms.h"
#include "kits/vellumokit/OcrSignPages.h"
#include "support/PopplerTools.h"

using namespace actiontest;

TEST(OCRActionLargePages, AnUndatedLargeImageAndAPosterBecomeSearchable) {
    QTemporaryDir dir;
    // A letter scan saved without its resolution: 82 million pixels at 300 dpi
    // over the page made for it.
    const QString image = dir.filePath("Undated.png");
    write(image, ocrtest::undatedBilevelPng(ocrtest::signImage(QSize(2550, 3300), 90)));
    // 20 x 40 inches at 102 dpi: 72 million pixels at 300 dpi.
    const QString poster = dir.filePath("Poster.pdf");
    write(poster, ocrtest::bilevelPagePdf(ocrtest::signImage(QSize(2040, 4080), 80), QSizeF(20, 40)));
    const QByteArray posterBytes = read(poster);

    const Result run = actiontest::run("vellumo-ocr", {image, poster}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const std::set<QString> made = names(dir.path());
    ASSERT_EQ(made.size(), 4u) << run.out.toStdString();
    EXPECT_EQ(read(poster), posterBytes);
    for (const QString& name : made) {
        if (name == "Undated.png" || name == "Poster.pdf") continue;
        SCOPED_TRACE(name.toStdString());
        const QString result = dir.filePath(name);
        EXPECT_TRUE(name.endsWith(".pdf"));
        EXPECT_TRUE(ocrtest::qpdfCheck(result));
        // An image that names no resolution is a page of 72 dpi.
        if (name.startsWith("Undated")) {
            EXPECT_EQ(testsupport::pdfPageSizes(read(result)), (std::vector<QSizeF>{QSizeF(2550, 3300)}));
        }
        const QString text = pdftotext(result);
        EXPECT_TRUE(ocrtest::missingSignWords(text).isEmpty()) << text.toStdString();
    }
}
