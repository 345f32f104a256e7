/*
 * Prints through a private CUPS server and reads back what arrived. A test starts doPrint, answers
 * the dialog by setting up its printer, and waits until the server's backend has put the job's
 * file and facts into a folder. External tools then extract the page texts and sizes from the
 * printed PDF. The server has to be running and CUPS_SERVER has to point at its socket before
 * anything is printed, which the test fixture takes care of.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "WorkspaceFixture.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "support/ScopedEnvironment.h"

using testsupport::spinUntil;
using testsupport::WorkspaceFixture;

namespace {

// The name stands in printers.conf and is chosen again in the dialog, so both have to agree.
constexpr const char* kQueue = "VellumoTest";

// A cupsd of the test's own, in the foreground, listening on a socket in a
// temporary folder, with one raw queue whose backend keeps every job's file
// and its title and options in a folder.
class CupsServer {
public:
    CupsServer() {
        const QString root = dir_.path();
        // The folders come first because write() creates files but not the folders they lie in.
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "jobs", "bin/backend"}) QDir(root).mkpath(sub);
        // Qt's flags use one hex digit each for owner, user, group and other, so this is read,
        // write and execute for everyone, not an octal file mode.
        QFile::setPermissions(root + "/tmp", QFile::Permissions(0x7777));
        // cupsd looks for its helper programs below ServerBin, which points into the temporary
        // folder. The installed ones are linked there, while the backend folder stays the test's
        // own.
        for (const char* part : {"daemon", "filter", "notifier", "cgi-bin", "monitor", "driver"}) {
            QFile::link(QString("/usr/lib/cups/") + part, root + "/bin/" + part);
        }
        write("cupsd.conf", "Listen " + socket() + "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        // Each path cupsd writes to lies in the temporary folder, so the system's own CUPS spool,
        // state and logs are left alone.
        write("cups-files.conf", "ServerRoot " + root + "\nServerBin " + root + "/bin\nRequestRoot " + root +
                                     "/spool\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nTempDir " +
                                     root + "/tmp\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                                     "/log/access_log\nPageLog " + root +
                                     "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\nSystemGroup root\n");
        // The scheme of the device address names the backend to run, bin/backend/capture, and the
        // rest is the folder the script writes to.
        write("printers.conf", QString("<Printer ") + kQueue + ">\nDeviceURI capture:" + jobs() +
                                   "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n");
        // The backend: the job's file, then "title, copies, options" lines.
        write("bin/backend/capture",
              "#!/bin/sh\n[ $# -eq 0 ] && { echo 'file capture \"Unknown\" \"Capture\"'; exit 0; }\n"
              "dir=${DEVICE_URI#capture:}\ncat \"${6:-/dev/stdin}\" > \"$dir/job-$1.pdf\"\n"
              "printf '%s\\n%s\\n%s\\n' \"$3\" \"$4\" \"$5\" > \"$dir/job-$1.part\" && mv \"$dir/job-$1.part\" "
              "\"$dir/job-$1.txt\"\n");
        // cupsd can only start the script if it is executable. With no rights for group and
        // others, a cupsd running as root also runs the backend as root, which can write into this
        // private folder.
        QFile::setPermissions(root + "/bin/backend/capture",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The sbin folders are often not on a normal user's PATH. If cupsd is found nowhere, the
        // start fails, started_ stays false and SetUp() reports it.
        QString cupsd = QStandardPaths::findExecutable("cupsd");
        if (cupsd.isEmpty()) cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/sbin"});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // With -f cupsd stays in the foreground and remains this process's child, so that the
        // destructor can end it.
        process_.start(cupsd, {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        // The socket appears once cupsd listens.
        started_ = process_.waitForStarted(5000) && spinUntil([&] { return QFile::exists(socket()); });
    }
    // Asks cupsd to stop, kills it after five seconds and waits again. The members go only after
    // this body, so the server has ended before its folder is removed.
    ~CupsServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(1000);
    }

    bool started() const { return started_; }
    QString socket() const { return dir_.path() + "/cups.sock"; }
    QString jobs() const { return dir_.path() + "/jobs"; }
    // Lists the facts files, not the PDFs. The backend writes the PDF first and renames the
    // finished .part file to .txt last, so a job listed here is complete. Names sort as text,
    // which is job order while the ids have the same number of digits.
    QStringList finishedJobs() const { return QDir(jobs()).entryList({"*.txt"}, QDir::Files, QDir::Name); }
    // Reading takes the text out of the process's buffer, so a second call returns only what came
    // since.
    std::string output() { return process_.readAll().toStdString(); }

private:
    void write(const QString& name, const QString& text) {
        QFile file(dir_.path() + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

    QTemporaryDir dir_;
    QProcess process_;
    bool started_ = false;
};

// Blocks for up to 30 seconds and returns standard output only. A program that cannot start gives
// an empty string, which makes the caller's checks fail.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A3, A5 and a landscape A4 page, "Page 1" to "Page 3".
QByteArray mixedSizes() {
    vellumokit::ZedodAZADocumentManager manager;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return one.
    EXPECT_TRUE(manager.read(testsupport::makeNumberedPdf(1, 1, {QSizeF(842, 1191)})));
    for (const auto& [number, size] : {std::pair{2, QSizeF(420, 595)}, std::pair{3, QSizeF(842, 595)}}) {
        auto page = vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1, number, {size}));
        // Index -1 appends, which gives the order "Page 1", "Page 2", "Page 3".
        manager.insert(*page, -1);
    }
    return *manager.data();
}

// The dialog shown now: an earlier print's dialog may still wait for its
// deletion beside it.
QPrintDialog* panelOf(WorkspaceFixture& f) {
    for (QPrintDialog* panel : f.window->findChildren<QPrintDialog*>("printPanel")) {
        if (panel->isVisible()) return panel;
    }
    return nullptr;
}

// Answers the print dialog as a user who chose these settings.
void answer(WorkspaceFixture& f, const std::function<void(QPrinter&)>& choose) {
    // A QPointer turns null when the dialog is deleted, so it never dangles while the event loop
    // runs.
    QPointer<QPrintDialog> panel;
    // The condition assigns and tests in one step. If no dialog comes up, the assertion leaves
    // only this helper; the calling test goes on and fails at its own wait.
    ASSERT_TRUE(spinUntil([&] { return (panel = panelOf(f)) != nullptr; }));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->printer()->docName(), "Vellumo");
    choose(*panel->printer());
    // done() keeps the settings made here; accept() would read them from the dialog's fields.
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
}

// pdftotext ends each page with a form feed, so "Page 1", feed, "Page 2", feed splits into three
// pieces, the last one empty and dropped. Blank pages are dropped the same way, so the number of
// entries is not a page count.
std::vector<QString> pageTexts(const QString& path) {
    std::vector<QString> pages;
    for (const QString& page : run("pdftotext", {path, "-"}).split(QChar('\f'))) {
        if (!page.simplified().isEmpty()) pages.push_back(page.simplified());
    }
    return pages;
}

// Each test gets a new server and an empty jobs folder, so job counts start at zero. The start is
// checked in SetUp() because a fatal failure there skips the test body.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.started()) << server.output();
    }
    CupsServer server;
    // Declared after the server because it needs the socket's path. CUPS clients read this
    // variable to find their server.
    testsupport::ScopedEnvironment cupsServer{"CUPS_SERVER", server.socket().toStdString()};
};

}  // namespace

TEST_F(PrintTest, TheChosenPagesGoToCupsAsOnePdfJob) {
    WorkspaceFixture f(0, true, mixedSizes());
    ASSERT_EQ(f.pageCount(), 3);

    // Goes through the action's name, as a menu would; the second print below calls the method
    // directly.
    f.controller->tryToPerform("doPrint:", nullptr);
    answer(f, [](QPrinter& printer) { printer.setPrinterName(kQueue); });
    ASSERT_TRUE(spinUntil([&] { return server.finishedJobs().size() == 1; }, std::chrono::seconds(15)))
        << server.output();
    // Cuts off ".txt": "job-1.txt" becomes "job-1", the stem shared with the PDF.
    const QString job = server.jobs() + "/" + server.finishedJobs()[0].chopped(4);
    QFile facts(job + ".txt");
    ASSERT_TRUE(facts.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(facts.readAll()).split('\n');
    // The backend writes three lines with a newline after each, so the split gives a fourth, empty
    // entry.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Vellumo");
    EXPECT_EQ(lines[1], "1");
    EXPECT_TRUE(lines[2].split(' ').contains("print-scaling=auto-fit")) << lines[2].toStdString();
    // Vector text, every page at its own size.
    EXPECT_EQ(pageTexts(job + ".pdf"), (std::vector<QString>{"Page 1", "Page 2", "Page 3"}));
    // With a page range pdfinfo prints a size for each page instead of one for the document, which
    // the mixed sizes need.
    const QString info = run("pdfinfo", {"-f", "1", "-l", "3", job + ".pdf"});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages: +3\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains("842 x 1191 pts")) << info.toStdString();
    EXPECT_TRUE(info.contains("420 x 595 pts")) << info.toStdString();
    EXPECT_TRUE(info.contains("842 x 595 pts")) << info.toStdString();
    EXPECT_FALSE(info.contains("rot: 90")) << "no page turned";

    // A page range: only those pages.
    f.controller->doPrint(nullptr);
    answer(f, [](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 3);
        printer.setCopyCount(2);
    });
    ASSERT_TRUE(spinUntil([&] { return server.finishedJobs().size() == 2; }, std::chrono::seconds(15)));
    const QString second = server.jobs() + "/" + server.finishedJobs()[1].chopped(4);
    // Two copies were asked for, yet the file holds each chosen page once: copies are not made by
    // repeating pages in the job.
    EXPECT_EQ(pageTexts(second + ".pdf"), (std::vector<QString>{"Page 2", "Page 3"}));
}

TEST_F(PrintTest, PrintToFileWritesTheChosenPages) {
    QTemporaryDir dir;
    WorkspaceFixture f(0, true, mixedSizes());
    f.controller->doPrint(nullptr);
    const QString path = dir.filePath("printed.pdf");
    answer(f, [&](QPrinter& printer) {
        // An output file name makes QPrinter write a PDF to that path instead of using a queue.
        printer.setOutputFileName(path);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(3, 3);
    });
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(path); }));
    // The file can exist before its content is complete, so its text is read only after the work
    // has finished.
    f.drain();
    EXPECT_EQ(pageTexts(path), (std::vector<QString>{"Page 3"}));
    EXPECT_TRUE(server.finishedJobs().isEmpty());
}

TEST_F(PrintTest, WithoutAWindowOrPagesNothingIsShown) {
    // The two cases are kept apart: this document has pages but its controller has no window,
    // while the empty one below has a window but no pages.
    WorkspaceFixture hidden(2, false);
    auto controller = std::make_unique<vellumo::MainViewController>(hidden.manager);
    controller->doPrint(nullptr);
    WorkspaceFixture empty(0);
    empty.controller->doPrint(nullptr);
    // Posted work runs first, so that a dialog opened with a delay would be among the widgets
    // searched below.
    WorkspaceFixture::settle();
    for (QWidget* widget : QApplication::allWidgets()) EXPECT_FALSE(qobject_cast<QPrintDialog*>(widget));
    EXPECT_TRUE(server.finishedJobs().isEmpty());
}
