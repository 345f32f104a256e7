// The document's text written into files the user picks.
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "kits/vellumokit/export/SmartFoundDocument.h"
#include "platform/core/LocalizedString.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

// Written next to the file and renamed over it, so a failed write leaves the
// old file as it was. An existing file keeps its permissions, and a symbolic
// link keeps pointing at its target, which is replaced.
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk, the file size limit)
    // shows in the count instead of vanishing in a buffer that commit()
    // flushes without complaint.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size()) {
        const std::string reason = file.error() == QFileDevice::NoError ? std::string("the data was not all written")
                                                                        : file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + reason);
    }
    if (!file.commit()) {
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
}

std::string describe(const QFileDialog& panel) {
    return "QFileDialog(result " + std::to_string(panel.result()) + ", directory " +
           panel.directory().absolutePath().toStdString() + ")";
}

QString filterFor(const QString& type) {
    if (type == QLatin1String("json")) return platform::lc(QStringLiteral("JSON")) + QStringLiteral(" (*.json)");
    if (type == QLatin1String("txt")) return platform::lc(QStringLiteral("Plain Text")) + QStringLiteral(" (*.txt)");
    return QStringLiteral("(*.") + type + QLatin1Char(')');
}

}  // namespace

void MainViewController::exportDocument(const QString& type, ExportBlock block) {
    log().info("Export " + type.toStdString());
    // Over the document window, or on its own when there is none.
    auto* panel = new QFileDialog(window());
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(filterFor(type));
    panel->setDefaultSuffix(type);
    panel->setWindowModality(window() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    connect(panel, &QFileDialog::finished, panel, [panel, block = std::move(block)](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
            log().warning("Cannot get URL " + describe(*panel));
            return;
        }
        try {
            block(QFileInfo(chosen.front()).absoluteFilePath());
        } catch (const std::exception& error) {
            log().warning(std::string("Export error ") + error.what());
        }
    });
    panel->open();
}

void MainViewController::doExportJSON(QObject*) {
    exportDocument(QStringLiteral("json"), [this](const QString& path) {
        addTask(QStringLiteral("Export JSON"), [manager = manager(), path](TaskOperation&) {
            const auto document = manager->document();
            if (!document) return;
            const auto data = document->foundDocument().toData(true);
            if (!data) return;
            writeFile(path, *data);
        });
    });
}

void MainViewController::doExportPlainText(QObject*) {
    exportDocument(QStringLiteral("txt"), [this](const QString& path) {
        addTask(QStringLiteral("Export Plain Text"), [manager = manager(), path](TaskOperation&) {
            const auto document = manager->document();
            const auto text = document ? document->string() : std::nullopt;
            writeFile(path, text.value_or(QString()).toUtf8());
        });
    });
}

}  // namespace vellumo
