/*
 * Runs the vellumo-squeeze, vellumo-ocr and vellumo-pdfa programs as real processes and judges
 * them by what a user would see: exit code, output, error text and the files left in the folder. A
 * typical test writes its input into a temporary folder of its own, calls actiontest::run() there,
 * then compares the complete set of names in the folder and the bytes of the input. Hidden names
 * count in that set, so a forgotten partial file fails a test just as a missing result does. The
 * kill test starts the process itself, because it must act while the program is still running.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/action/ActionPrograms.h"
#include "kits/vellumokit/PdfFixtures.h"
#include "kits/vellumokit/ScanFixture.h"
#include "platform/core/PropertyList.h"
#include "platform/extension/TemporaryItems.h"

using namespace actiontest;

namespace {

// Hands a folder and everything in it to nobody (65534), without following links.
bool giveToNobody(const std::filesystem::path& folder) {
    // Collects failures of both the iterator's construction and its later steps, so that the walk
    // reports them here instead of throwing.
    std::error_code error;
    // The folder itself needs its own call, since the iterator yields what lies below it but not
    // the folder. Changing an owner to another user needs root, so the one caller checks geteuid()
    // first.
    if (::lchown(folder.c_str(), 65534, 65534) != 0) return false;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (::lchown(it->path().c_str(), 65534, 65534) != 0) return false;
    }
    // An iterator that fails also ends the loop, so this is what tells a finished walk from one
    // that broke off halfway.
    return !error;
}

}  // namespace

// One scan without a text layer goes through all three programs. Each must write its own suffix
// (.min, .searchable, .pdfa) beside the input, leave the input's bytes alone and produce a file
// that qpdf accepts.
TEST(ActionPrograms, EachProgramGivesItsNamedResultBesideTheScan) {
    const QByteArray scanned = scan();
    struct Case {
        const char* program;
        const char* result;
        // Looks at what is particular to one program; the loop does the checks the three have in
        // common first, so the result is known to exist when this runs.
        std::function<void(const QString& result)> check;
    };
    const Case cases[] = {
        {"vellumo-squeeze", "Scan.min.pdf",
         [&](const QString& result) { EXPECT_LT(QFileInfo(result).size(), scanned.size()); }},
        {"vellumo-ocr", "Scan.searchable.pdf",
         [](const QString& result) { EXPECT_TRUE(pdftotext(result).contains("Vellumo reads scanned pages")); }},
        {"vellumo-pdfa", "Scan.pdfa.pdf",
         [](const QString& result) {
             // PDF/A asks for an output intent and for an XMP entry naming the part of the
             // standard, so both marks are searched for in the converted file.
             const QString plain = plainText(result);
             EXPECT_TRUE(plain.contains("/OutputIntents"));
             EXPECT_TRUE(plain.contains("pdfaid:part"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        QTemporaryDir dir;
        const QString input = dir.filePath("Scan.pdf");
        write(input, scanned);
        // The control for the OCR case: no text can be extracted before the run, so a sentence
        // found afterwards must come from the recognition.
        EXPECT_TRUE(pdftotext(input).trimmed().isEmpty());
        const Result run = actiontest::run(c.program, {input}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.result)) << run.out.toStdString();
        const QString result = dir.filePath(c.result);
        // The checks below open this file, so the test stops here if it is absent. That ends the
        // whole loop, and the remaining programs are then not tried.
        ASSERT_TRUE(QFileInfo::exists(result));
        EXPECT_TRUE(ocrtest::qpdfCheck(result));
        c.check(result);
        EXPECT_EQ(read(input), scanned);
        // Comparing the whole set finds a missing result and a leftover temporary file in one
        // step.
        EXPECT_EQ(names(dir.path()), (std::set<QString>{"Scan.pdf", c.result}));
    }
}

// Two inputs in one run show both sides of the replace setting. A PDF gets its result under its
// own name, while an image cannot hold a PDF under .png, so photo.png stays and photo.pdf appears.
TEST(ActionPrograms, WithActionReplaceAPdfIsReplacedInPlaceAndAnImageKeptBesideItsPdf) {
    QTemporaryDir dir;
    const QByteArray scanned = scan();
    const QString input = dir.filePath("Scan.pdf");
    write(input, scanned);
    // Owner read and write plus group read is mode 0640, the value expected again after the
    // replacement. A result written as a new file would not have this mode by itself, which is
    // what makes the later check worth having.
    QFile::setPermissions(input, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QString photo = dir.filePath("photo.png");
    ASSERT_TRUE(ocrtest::textImage().save(photo));
    const QByteArray photoBytes = read(photo);
    ReplaceSetting replace(true);
    const Result run = actiontest::run("vellumo-ocr", {input, photo}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(names(dir.path()), (std::set<QString>{"Scan.pdf", "photo.png", "photo.pdf"}));
    // The name is unchanged, so differing bytes are the sign that the file was really replaced.
    EXPECT_NE(read(input), scanned);
    EXPECT_TRUE(ocrtest::qpdfCheck(input));
    EXPECT_TRUE(pdftotext(input).contains("Vellumo reads scanned pages"));
    struct stat info {};
    ASSERT_EQ(::stat(input.toLocal8Bit().constData(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode and keeps the permission bits along
    // with setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(read(photo), photoBytes);
    EXPECT_TRUE(pdftotext(dir.filePath("photo.pdf")).contains("Vellumo reads scanned pages"));
}

// SIGKILL cannot be caught, so the program gets no chance to tidy up. The input and the folder
// must therefore be in order at the moment of the kill, and whatever lies elsewhere is left to the
// next run. Both replace modes are tried, as they write to different final names.
TEST(ActionPrograms, AProgramKilledInTheMiddleLeavesTheInputIntactAndNoPartialFile) {
    // Created before the loop, so that one instance covers both rounds and the calls to
    // baseFolder() within them.
    PrivateRuntimeFolder runtime;
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing" : "beside");
        QTemporaryDir dir;
        const QByteArray scanned = scan(12);
        const QString input = dir.filePath("Scan.pdf");
        write(input, scanned);
        ReplaceSetting replace(replacing);
        // A plain QProcess is used because actiontest::run() gives back a finished result, and the
        // kill has to fall between start and end.
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // waitForReadyRead() waits on the current read channel. Without this line it would watch
        // standard output and miss the progress lines, which arrive on standard error.
        process.setReadChannel(QProcess::StandardError);
        process.start(program("vellumo-ocr"), {input});
        ASSERT_TRUE(process.waitForStarted());
        // Killed once the work is under way: the request is taken and the
        // recognition of twelve pages has begun.
        QByteArray err;
        // The text is gathered over several reads, since the progress line may come in pieces. A
        // program that ends early leaves the loop through the state check instead of keeping it
        // waiting for a line that will not come.
        while (!err.contains("Scan.pdf: 0%") && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            err += process.readAllStandardError();
        }
        // Separates the two ways out of the loop: had the program already ended by itself, the
        // kill would prove nothing.
        ASSERT_EQ(process.state(), QProcess::Running) << err.toStdString();
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        // The folder is inspected after the process is gone, so nothing can still be writing to
        // it.
        process.waitForFinished();
        EXPECT_EQ(read(input), scanned);
        EXPECT_EQ(names(dir.path()), (std::set<QString>{"Scan.pdf"}));

        // The next run cleans up after the killed one and gives the result.
        const Result again = actiontest::run("vellumo-ocr", {input}, dir.path());
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        // In replace mode the result takes the input's name; otherwise it stands beside it with
        // the suffix of vellumo-ocr.
        const QString result = replacing ? input : dir.filePath("Scan.searchable.pdf");
        EXPECT_TRUE(pdftotext(result).contains("Vellumo reads scanned pages"));
        auto base = platform::TemporaryItems::baseFolder();
        ASSERT_TRUE(base.has_value());
        // The list must be empty after the second run, so neither that run nor the killed one
        // before it has left an entry behind.
        EXPECT_TRUE(QDir(QString::fromStdString(base->string())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

// Two part files differ in one point, a lock held on the second. The run must delete the first and
// spare the second, and it must also give way to a result name that is already taken.
TEST(ActionPrograms, AStaleTemporaryFileIsRemovedAndAnExistingResultNameKept) {
    QTemporaryDir dir;
    const QString input = dir.filePath("Scan.pdf");
    write(input, scan());
    write(dir.filePath(".vellumo-part-AbC123"), "left by a killed run");
    // One that a running program holds is kept.
    write(dir.filePath(".vellumo-part-Live00"), "being written");
    // Read access is enough, because flock() works on a descriptor whatever its open mode.
    const int live = ::open(dir.filePath(".vellumo-part-Live00").toLocal8Bit().constData(), O_RDONLY);
    // The lock belongs to this open descriptor and ends when it is closed, so the close has to
    // stay below the run.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // Occupies the name the result would normally get. The program then has to number its own
    // file, Scan.min (2).pdf, and these four bytes must still be there at the end.
    write(dir.filePath("Scan.min.pdf"), "mine");
    const Result run = actiontest::run("vellumo-squeeze", {input}, dir.path());
    ::close(live);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(names(dir.path()),
              (std::set<QString>{"Scan.pdf", "Scan.min.pdf", "Scan.min (2).pdf", ".vellumo-part-Live00"}));
    EXPECT_EQ(read(dir.filePath("Scan.min.pdf")), "mine");
    EXPECT_TRUE(ocrtest::qpdfCheck(dir.filePath("Scan.min (2).pdf")));
}

// Each row gives a file, a command line and the full outcome. Exit code 1 stands for a file that
// could not be processed, 2 for a wrong command line and 0 for a result. The rows with -x.pdf pass
// a bare name that looks like an option: it is refused as such, and accepted after "--".
TEST(ActionPrograms, BadInputsAndAwkwardNamesGiveAClearErrorOrTheRightResultAndTouchNothingElse) {
    const QByteArray scanned = scan();
    struct Case {
        const char* name;
        QStringList arguments;       // "%1" is the file
        int exitCode;
        const char* message;         // in the error (or, for results, the output)
        std::set<QString> after;     // the folder afterwards
        QByteArray content = {};     // of the file; empty: the scan
        bool unreadable = false;
    };
    const Case cases[] = {
        {"notes.txt", {"%1"}, 1, "notes.txt: not able to handle the file: it is neither PDF nor image",
         {"notes.txt"}, "just words, no document"},
        {"damaged.pdf", {"%1"}, 1, "damaged.pdf: not able to handle the file: the PDF is damaged",
         {"damaged.pdf"}, "%PDF-1.7\n1 0 obj << /Type /Catalog >>\ngarbage"},
        {"missing.pdf", {"%1"}, 1, "missing.pdf: cannot read the file: No such file or directory", {}},
        {"locked.pdf", {"%1"}, 1, "locked.pdf: cannot read the file: Permission denied", {"locked.pdf"}, {}, true},
        {"-x.pdf", {"-x.pdf"}, 2, "unknown option -x.pdf", {"-x.pdf"}},
        {"-x.pdf", {"--", "-x.pdf"}, 0, "-x.min.pdf", {"-x.pdf", "-x.min.pdf"}},
        {"it's a \"scan\" file.pdf", {"%1"}, 0, "it's a \"scan\" file.min.pdf",
         {"it's a \"scan\" file.pdf", "it's a \"scan\" file.min.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.arguments.join(' ').toStdString());
        QTemporaryDir dir;
        const QString file = dir.filePath(c.name);
        const QByteArray content = c.content.isEmpty() ? scanned : c.content;
        // The expected folder content also decides whether the file is created. For missing.pdf
        // the set is empty, so nothing is written and the program meets a path that does not
        // exist.
        if (c.after.count(c.name)) write(file, content);
        QStringList arguments;
        // Replaces the mark with the absolute path. The arguments for -x.pdf hold no mark and go
        // through unchanged, so the program finds them through its working directory.
        for (const QString& argument : c.arguments) arguments << QString(argument).replace("%1", file);
        std::function<void()> asOtherUser;
        if (c.unreadable) {
            // Leaves mode 0200, with no read permission for anybody, which is what provokes
            // "Permission denied" for an ordinary user.
            QFile::setPermissions(file, QFileDevice::WriteOwner);
            if (::geteuid() == 0) {
                // Root reads every file: the program runs as nobody, in folders of its own.
                QTemporaryDir home;
                ASSERT_TRUE(QDir().mkpath(home.filePath("x")));
                for (const char* sub : {"config", "state", "data", "cache"}) QDir().mkpath(home.filePath(sub));
                // Comes after the subfolders are made, because it hands over what exists at this
                // moment. The two chmod calls that follow are needed since QTemporaryDir creates
                // folders that their owner alone may enter, and the scan's folder still belongs to
                // root.
                ASSERT_TRUE(giveToNobody(home.path().toStdString()));
                ::chmod(dir.path().toLocal8Bit().constData(), 0755);
                ::chmod(home.path().toLocal8Bit().constData(), 0755);
                asOtherUser = [] {
                    // The order matters: once setuid() has given up root, the groups can no longer
                    // be changed. Exit code 99 occurs nowhere in the table, so a failed switch
                    // shows up as a wrong exit code.
                    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
                };
                // Points the program to folders that nobody owns, as it could not write to those
                // of root.
                const QMap<QString, QString> folders = {{"XDG_CONFIG_HOME", home.filePath("config")},
                                                        {"XDG_STATE_HOME", home.filePath("state")},
                                                        {"XDG_DATA_HOME", home.filePath("data")},
                                                        {"XDG_CACHE_HOME", home.filePath("cache")},
                                                        {"XDG_RUNTIME_DIR", ""}};
                const Result run = actiontest::run("vellumo-squeeze", arguments, dir.path(), asOtherUser, folders);
                EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
                EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
                EXPECT_EQ(names(dir.path()), c.after);
                QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                EXPECT_EQ(read(file), content);
                // This case is complete; the run below would start the program as root, which can
                // read the file after all.
                continue;
            }
        }
        const Result run = actiontest::run("vellumo-squeeze", arguments, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // Results are announced on standard output and failures on standard error, so the exit
        // code selects the stream to search.
        EXPECT_TRUE((c.exitCode == 0 ? run.out : run.err).contains(c.message))
            << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(names(dir.path()), c.after);
        // Without read permission the comparison below could not open the file.
        if (c.unreadable) QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (c.after.count(c.name)) {
            EXPECT_EQ(read(file), content);
        }
    }
}

// A text file stands between two PDFs, so the test shows that a failure in the middle does not
// keep the next file from being converted, yet still makes the exit code 1.
TEST(ActionPrograms, SeveralFilesAreProcessedOneAfterAnotherEachWithItsOwnResult) {
    QTemporaryDir dir;
    write(dir.filePath("a.pdf"), scan());
    write(dir.filePath("notes.txt"), "no document");
    write(dir.filePath("b.pdf"), scan(2));
    const Result run = actiontest::run("vellumo-pdfa", {"a.pdf", "notes.txt", "b.pdf"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // One error line for three inputs: the two good files must not appear under the program's
    // error prefix.
    EXPECT_EQ(run.err.count("vellumo-pdfa: "), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("vellumo-pdfa: notes.txt: not able to handle the file"));
    // indexOf() gives -1 for a missing line, so the first check proves that a.pdf was reported,
    // and the second that b.pdf was reported after it.
    const auto a = run.out.indexOf("a.pdf: "), b = run.out.indexOf("b.pdf: ");
    EXPECT_GE(a, 0);
    EXPECT_GT(b, a) << run.out.toStdString();
    EXPECT_EQ(names(dir.path()), (std::set<QString>{"a.pdf", "b.pdf", "notes.txt", "a.pdfa.pdf", "b.pdfa.pdf"}));
    // b.pdf was made with two pages and a.pdf with the default of scan(), so the page count ties
    // this result to its own input.
    EXPECT_EQ(ocrtest::runTool("pdfinfo", {dir.filePath("b.pdfa.pdf")}).contains(QRegularExpression("Pages:\\s+2")), true);
}

TEST(ActionPrograms, SqueezingAFileThatCannotShrinkWritesNothing) {
    QTemporaryDir dir;
    QPDF pdf;
    pdf.emptyPDF();
    ocrtest::addTextPage(pdf, "Only text here");
    const std::string text = ocrtest::writePdf(pdf);
    // The size is passed explicitly because PDF data may contain NUL bytes, at which a plain C
    // string would end.
    write(dir.filePath("text.pdf"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    const Result run = actiontest::run("vellumo-squeeze", {"text.pdf"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("text.pdf: no reduction")) << run.out.toStdString();
    EXPECT_EQ(names(dir.path()), (std::set<QString>{"text.pdf"}));
}

TEST(ActionPrograms, SqueezeUsesTheUsersOwnModeChosenInTheApplication) {
    QTemporaryDir dir, config;
    write(dir.filePath("Scan.pdf"), scan());
    // The settings as the application stores them, in a settings folder of this test's own.
    QDir().mkpath(config.filePath("vellumo"));
    // Two entries work together: the first defines a mode with the id "tiny", the second selects
    // it by that id. Change the id in one and the selection no longer points to the definition.
    ASSERT_TRUE(platform::PropertyList::writeFileAtomically(
        config.filePath("vellumo/T4RV9KQ2LX.vellumo.plist").toStdString(),
        {{vellumokit::SqueezeModeDefinitions, QByteArray(R"([{"id":"tiny","title":"Tiny","dpi":50,"quality":40}])")},
         {vellumokit::SqueezeMode, QString("tiny")}}));
    const Result run =
        actiontest::run("vellumo-squeeze", {"Scan.pdf"}, dir.path(), {}, {{"XDG_CONFIG_HOME", config.path()}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto images = fixtures::listImages(dir.filePath("Scan.min.pdf"));
    ASSERT_EQ(images.size(), 1u);
    // The mode asks for 50 dpi, so a resolution from 48 to 52 passes, which leaves room for
    // rounding the image to whole pixels.
    EXPECT_NEAR(images[0].xppi, 50, 2);
}

// Four unusable inputs go through three programs and a failing Ghostscript through one, 4 x 3 + 1
// = 13 runs. In each the error line must name program, file and reason, and the input must stay
// alone and unchanged.
TEST(ActionPrograms, AFileThatCannotBeHandledHasItsReasonOnItsErrorLineAndNothingBesideIt) {
    QPDF empty;
    empty.emptyPDF();
    QPDFWriter writer(empty);
    // Must precede write(), as it sends the document to a buffer instead of a file. The bytes are
    // then copied into pageless.
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    const QByteArray pageless(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    const std::string locked = fixtures::lockedPdf();

    // A Ghostscript that writes nothing and fails, found on PATH as the real one is.
    QTemporaryDir tools;
    const QString gs = tools.filePath("gs");
    write(gs, "#!/bin/sh\necho 'Unrecoverable error, exit code 1' >&2\nexit 1\n");
    QFile::setPermissions(gs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder with the failing script comes first, so it hides a real gs, while the rest of
    // PATH remains for the other tools.
    const QMap<QString, QString> failingGhostscript = {{"PATH", tools.path() + ":" + qEnvironmentVariable("PATH")}};

    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
        QMap<QString, QString> environment = {};
        // The default sends a case through all three programs; the Ghostscript case overrides it,
        // since its failure is expected from vellumo-pdfa.
        std::vector<const char*> programs = {"vellumo-squeeze", "vellumo-ocr", "vellumo-pdfa"};
    };
    const Case cases[] = {
        {"damaged.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog >>\ngarbage", "the PDF is damaged"},
        {"locked.pdf", QByteArray(locked.data(), qsizetype(locked.size())), "the PDF is encrypted"},
        {"empty.pdf", pageless, "the PDF has no page"},
        {"notes.txt", "just words, no document", "it is neither PDF nor image"},
        {"scan.pdf", scan(), "Ghostscript failed with exit code 1", failingGhostscript, {"vellumo-pdfa"}},
    };
    for (const auto& c : cases) {
        for (const char* program : c.programs) {
            SCOPED_TRACE(std::string(program) + " " + c.name);
            QTemporaryDir dir;
            const QString file = dir.filePath(c.name);
            write(file, c.content);
            const Result run = actiontest::run(program, {file}, dir.path(), {}, c.environment);
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            // The three values are filled in by one arg() call, in a single pass, so a percent
            // sign in a path would not be taken for a place mark.
            const QString line =
                QString("%1: %2: not able to handle the file: %3").arg(program, file, QString::fromUtf8(c.reason));
            EXPECT_TRUE(run.err.contains(line)) << run.err.toStdString();
            EXPECT_EQ(names(dir.path()), (std::set<QString>{c.name}));
            EXPECT_EQ(read(file), c.content);
        }
    }
}

TEST(ActionPrograms, PdfaConvertsAFileWhoseTitleEndsInNulWithItsClaimAndTheTitleWithoutIt) {
    QTemporaryDir dir;
    const QString input = dir.filePath("Report.pdf");
    // The hex strings spell "Report" and "Jane", each followed by a 00 byte. XML cannot hold that
    // character, so copying the title unchanged into the XMP would make the metadata invalid.
    write(input, testsupport::pdfWithPages({testsupport::pageWithText("Invoice number 4711")},
                                           "<< /Title <5265706F727400> /Author <4A616E6500> >>"));
    const Result run = actiontest::run("vellumo-pdfa", {input}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString result = dir.filePath("Report.pdfa.pdf");
    ASSERT_TRUE(QFileInfo::exists(result)) << run.err.toStdString();
    EXPECT_TRUE(ocrtest::qpdfCheck(result));
    const QString xmp = ocrtest::runTool("pdfinfo", {"-meta", result});
    // XMP may write the part as an attribute, pdfaid:part="2", or as an element, pdfaid:part>2<,
    // and the pattern accepts either.
    EXPECT_TRUE(QRegularExpression(R"(pdfaid:part\s*(=\s*["']2["']|>2<))").match(xmp).hasMatch()) << xmp.toStdString();
    EXPECT_TRUE(xmp.contains("<rdf:li xml:lang='x-default'>Report</rdf:li>")) << xmp.toStdString();
    EXPECT_FALSE(xmp.contains(QChar(0)));
    const QString info = ocrtest::runTool("pdfinfo", {result});
    // With the multiline option, ^ and $ match at every line of the pdfinfo output, so anything
    // left behind "Report" would make this fail.
    EXPECT_TRUE(QRegularExpression(R"(^Title:\s+Report$)", QRegularExpression::MultilineOption).match(info).hasMatch())
        << info.toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^Author:\s+Jane$)", QRegularExpression::MultilineOption).match(info).hasMatch())
        << info.toStdString();
}
