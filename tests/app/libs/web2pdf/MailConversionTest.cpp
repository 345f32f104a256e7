#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ConvertHelpers.h"
#include "app/libs/web2pdf/MailToHTML.h"
#include "kits/keshmail/KeshMail.h"
#include "support/LocalHttpServer.h"
#include "support/PopplerTools.h"

using vellumo::zvWebToPDF;

// The road of a dropped .eml: KeshMail, the HTML page with its parts on our
// scheme, the converter; all without network.
TEST(MailConversion, AMessageBecomesAPageWithItsTextAndItsInlineImage) {
    QFile file(QStringLiteral(VELLUMO_TEST_SOURCE_DIR "/fixtures/mail/message.eml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::optional<keshmail::KeshMail> mail = keshmail::KeshMail::fromData(file.readAll());
    ASSERT_TRUE(mail.has_value());

    zvWebToPDF converter;
    std::optional<QString> html = vellumo::htmlForMail(*mail, converter.partsAddress());
    ASSERT_TRUE(html.has_value());
    EXPECT_FALSE(html->contains(QStringLiteral("cid:")));
    auto result = web2pdftest::convert(converter, zvWebToPDF::loadHTMLStringAction(*html, vellumo::mailParts(*mail)));
    ASSERT_TRUE(result.pdf.has_value());

    const QString text = testsupport::pdfText(*result.pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Grüße aus Köln")));
    EXPECT_TRUE(text.contains(QStringLiteral("café crème")));

    QImage page = testsupport::pdfPageImage(*result.pdf, 72);
    ASSERT_FALSE(page.isNull());
    // Kept for a reviewer's eye.
    const QString keep = QDir(QString::fromLocal8Bit(qgetenv("VELLUMO_TEST_BINARY_DIR"))).filePath(QStringLiteral("mail-page.png"));
    page.save(keep.isEmpty() ? QStringLiteral("mail-page.png") : keep);
    int imagePixels = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            QColor c = page.pixelColor(x, y);
            if (std::abs(c.red() - 0) <= 8 && std::abs(c.green() - 160) <= 8 && std::abs(c.blue() - 80) <= 8) ++imagePixels;
        }
    }
    // The 160 × 120 px logo, laid out at 800 px per sheet width.
    EXPECT_GT(imagePixels, 2000);
}
