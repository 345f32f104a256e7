/*
 * Builds the tab from its form and runs the installer behind its button. The constructor registers
 * the install action by name, and a click sends that name through tryToPerform instead of calling
 * the method. The installer checks the programs, writes the action files through
 * FileManagerActions and hands its lines to showReport. The list widget is the one store of the
 * report, and reportLines reads it back.
 */
#include "app/preferences/ActionsTab.h"

#include <QFileInfo>
#include <QListWidget>

#include "app/libs/logging_common/Log.h"
#include "app/preferences/FlatButton.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/LocalizedString.h"
#include "ui_ActionsTab.h"

namespace vellumo {

ActionsTab::ActionsTab(QObject* parent) : BaseTab(parent) {
    addAction("doOpenPrivacySettings:", [this](QObject* sender) { doOpenPrivacySettings(sender); });
}

ActionsTab::~ActionsTab() = default;

// Null until loadView has created the form object.
FlatButton* ActionsTab::installButton() const { return ui_ ? ui_->installButton : nullptr; }

// Creates ui_ together with the widgets it points at, which belong to the returned view. This has
// to come before viewDidLoad, which uses ui_ without a check.
QWidget* ActionsTab::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::ActionsTab>();
    ui_->setupUi(view);
    return view;
}

void ActionsTab::viewDidLoad() {
    BaseTab::viewDidLoad();
    bindings().bind(ui_->ActionReplace, vellumokit::ActionReplace);
    ui_->installButton->setIcon(QIcon(QStringLiteral(":/preferences/FinderTemplate.svg")));
    ui_->installButton->setIconSize(QSize(18, 18));
    ui_->reportList->hide();
    connect(ui_->installButton, &QAbstractButton::clicked, this,
            [this] { tryToPerform("doOpenPrivacySettings:", ui_->installButton); });
    connect(ui_->helpButton, &QAbstractButton::clicked, this, [this] { tryToPerform("doOpenHelp:", ui_->helpButton); });
}

void ActionsTab::doOpenPrivacySettings(QObject*) {
    const FileManagerActions::Programs programs =
        programs_.value_or(FileManagerActions::Programs::besideRunningProgram());
    // Action files that call programs that are not there would only fail
    // later, in the file manager: nothing is installed then.
    QStringList missing;
    // The loop goes on after a missing program, so one report can name several: with two of the
    // three absent, the list gets two lines.
    for (const auto* program : {&programs.squeeze, &programs.ocr, &programs.pdfa}) {
        const QFileInfo info(QString::fromStdString(program->string()));
        if (!info.isFile() || !info.isExecutable()) {
            missing << platform::lcc(QStringLiteral("Missing program: %1"), info.filePath());
        }
    }
    if (!missing.isEmpty()) {
        // Logged before the heading is prepended, so the log gets just the program lines.
        for (const QString& line : missing) log().warning(line.toStdString());
        missing.prepend(platform::lc(QStringLiteral("Nothing was installed.")));
        showReport(missing);
        return;
    }
    const FileManagerActions::Report report = FileManagerActions::install(programs);
    QStringList lines;
    for (const std::string& file : report.written) {
        log().info("Installed file-manager action file " + file);
        lines << platform::lcc(QStringLiteral("Installed: %1"), file);
    }
    for (const std::string& error : report.errors) {
        log().warning("File-manager actions: " + error);
        lines << platform::lcc(QStringLiteral("Error: %1"), error);
    }
    // A run can both write files and meet errors; the heading is then left out and both kinds of
    // lines are listed.
    if (report.errors.empty()) lines.prepend(platform::lc(QStringLiteral("The actions are installed.")));
    showReport(lines);
}

void ActionsTab::showReport(const QStringList& lines) {
    if (!ui_) return;
    ui_->reportList->clear();
    ui_->reportList->addItems(lines);
    // The report takes the room the spacer held.
    ui_->reportSpacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui_->reportList->show();
    // A spacer's changeSize takes effect only once its layout is invalidated.
    ui_->mainLayout->invalidate();
}

QStringList ActionsTab::reportLines() const {
    QStringList lines;
    if (!ui_) return lines;
    for (int row = 0; row < ui_->reportList->count(); ++row) lines << ui_->reportList->item(row)->text();
    return lines;
}

}  // namespace vellumo
