#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <string>

namespace testsupport {

// A private SANE configuration that names only the "test" backend, so tests
// see its virtual scanners and nothing attached to the machine. Made, and
// SANE_CONFIG_DIR set, before SANE is first initialised.
class SaneTestConfig {
public:
    static SaneTestConfig& shared() {
        static SaneTestConfig config;
        return config;
    }

    // Writes test.conf: the backend's defaults with these settings changed.
    // Takes effect when SANE is next initialised (a browser rescan).
    void writeTestConf(const std::map<std::string, std::string>& changes = {}) {
        std::map<std::string, std::string> settings = {
            {"number_of_devices", "2"}, {"mode", "Gray"}, {"depth", "8"}, {"hand-scanner", "false"},
            {"three-pass", "false"}, {"three-pass-order", "RGB"}, {"resolution_min", "1.0"},
            {"resolution_max", "1200.0"}, {"resolution_quant", "1.0"}, {"resolution", "50.0"},
            {"test-picture", "\"Solid black\""}, {"read-limit", "false"}, {"read-limit-size", "1"},
            {"read-delay", "false"}, {"read-delay-duration", "1000"}, {"read-status-code", "\"Default\""},
            {"fuzzy-parameters", "false"}, {"ppl-loss", "0"}, {"non-blocking", "false"}, {"select-fd", "false"},
            {"enable-test-options", "false"}, {"geometry_min", "0.0"}, {"geometry_max", "200.0"},
            {"geometry_quant", "1.0"}, {"tl_x", "0.0"}, {"tl_y", "0.0"}, {"br_x", "80.0"}, {"br_y", "100.0"}};
        for (const auto& [key, value] : changes) settings[key] = value;
        QFile file(dir_.filePath(QStringLiteral("test.conf")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const auto& [key, value] : settings) file.write((key + " " + value + "\n").c_str());
    }

    QString path() const { return dir_.path(); }

private:
    SaneTestConfig() {
        QFile dll(dir_.filePath(QStringLiteral("dll.conf")));
        dll.open(QIODevice::WriteOnly);
        dll.write("test\n");
        dll.close();
        QDir(dir_.path()).mkdir(QStringLiteral("dll.d"));
        writeTestConf();
        setenv("SANE_CONFIG_DIR", dir_.path().toUtf8().constData(), 1);
    }
    QTemporaryDir dir_;
};

}  // namespace testsupport
