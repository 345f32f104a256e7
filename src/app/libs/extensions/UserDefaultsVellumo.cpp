/*
 * Prepares the shared settings suite at start-up and carries squeeze modes and recognition
 * languages between it and the rest of the program. setupDefaults() moves old values first, then
 * registers fallbacks, logs the result, hands the stored squeeze modes to VellumoKit and last
 * subscribes to language changes. The order matters: the log and the languages copied back to the
 * standard defaults are read with the fallbacks in force. Overloads without a suite argument pass
 * the process-wide one to those that do the work.
 */
#include "app/libs/extensions/UserDefaultsVellumo.h"

#include <QLocale>
#include <QStringList>

#include "app/libs/extensions/EngineChoice.h"
#include "app/libs/logging_common/Log.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SystemFacts.h"

namespace vellumo {
namespace {

// Lists and maps are described by recursion: a list of 1 and true reads "(1, 1)", and a map reads
// "{a = 1; b = 2;}" with its keys in sorted order. A type without a case of its own, a plain int
// among them, falls to toString().
QString describeValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // At most 24 bytes are shown, while the length is that of the whole value: 30 bytes give
        // "length = 30", 48 hex digits and "...".
        return QString("{length = %1, bytes = 0x%2}")
            .arg(bytes.size())
            .arg(QString::fromLatin1(bytes.left(24).toHex()) + (bytes.size() > 24 ? "..." : ""));
    }
    case QMetaType::QDateTime:
        // The "+0000" is fixed text, so the time has to be turned into UTC first.
        return value.toDateTime().toUTC().toString("yyyy-MM-dd HH:mm:ss +0000");
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : value.toList()) items << describeValue(item);
        return "(" + items.join(", ") + ")";
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) items << it.key() + " = " + describeValue(it.value()) + ";";
        return "{" + items.join(" ") + "}";
    }
    default:
        return value.toString();
    }
}

}  // namespace

platform::UserDefaults& UserDefaultsVellumo::shared() {
    static platform::UserDefaults& suite = platform::UserDefaults::suite(kAppGroup);
    return suite;
}

std::string UserDefaultsVellumo::describe(const QVariant& value) {
    // A key absent from the dictionary yields an invalid QVariant in dump(), so it shows as "nil".
    if (!value.isValid()) return "nil";
    return "Optional(" + describeValue(value).toStdString() + ")";
}

void UserDefaultsVellumo::dump(const platform::UserDefaults& defaults) {
    const QVariantMap values = defaults.dictionaryRepresentation();
    using namespace vellumokit;
    for (const char* key : {AppUserDefaultsVersion, VisionLanguage, VisionBest, VisionLangCorrection, OCRLanguages,
                            OCREngine, SqueezeMode, InsertNewPagesOnTop, LimitPageSize, SaveAsPDFA,
                            SaveAsPDFLinearized}) {
        log().info(std::string("  ") + key + " = " + describe(values.value(key)));
    }
}

void UserDefaultsVellumo::setupDefaults() {
    // The observation lasts until the process ends.
    static auto* tokens = new std::vector<platform::ObserverToken>;
    // The vector is never deleted, so no token is destroyed while the process shuts down. Each
    // call adds another observation.
    tokens->push_back(setupDefaults(shared(), platform::UserDefaults::standardUserDefaults()));
}

platform::ObserverToken UserDefaultsVellumo::setupDefaults(platform::UserDefaults& shared,
                                                           platform::UserDefaults& standard) {
    using namespace vellumokit;
    log().info("Setup user defaults");

    // A version of 0 or 1 lets the move run. The 2 written here makes later starts skip it, so
    // values changed afterwards are not overwritten by old ones.
    if (shared.integerForKey(AppUserDefaultsVersion) <= 1) {
        shared.setInteger(AppUserDefaultsVersion, 2);
        // Read with these in force, so missing old values move as the defaults.
        standard.registerDefaults({{SidebarVisible, QVariant(true)},
                                   {VisionBest, QVariant(true)},
                                   {VisionLangCorrection, QVariant(false)},
                                   {OCRLanguages, QVariant(QString("eng"))}});
        shared.setBool(SidebarVisible, standard.boolForKey(SidebarVisible));
        shared.setBool(VisionBest, standard.boolForKey(VisionBest));
        shared.setBool(VisionLangCorrection, standard.boolForKey(VisionLangCorrection));
        // Only a text is moved. With a missing value or another type the shared key stays
        // untouched, so a registered value can still apply.
        if (standard.objectForKey(VisionLanguage).typeId() == QMetaType::QString) {
            shared.setObject(VisionLanguage, standard.objectForKey(VisionLanguage));
        }
        shared.setInteger(OCREngine, standard.integerForKey(OCREngine));
        if (standard.objectForKey(OCRLanguages).typeId() == QMetaType::QString) {
            shared.setObject(OCRLanguages, standard.objectForKey(OCRLanguages));
        }
        shared.setBool(ScreenshotOrderOut, standard.boolForKey(ScreenshotOrderOut));
        if (standard.objectForKey(SqueezeMode).typeId() == QMetaType::QString) {
            shared.setObject(SqueezeMode, standard.objectForKey(SqueezeMode));
        }
        if (auto definitions = standard.dataForKey(SqueezeModeDefinitions)) {
            shared.setData(SqueezeModeDefinitions, *definitions);
        }
    }

    // Gives 1 on Apple silicon with macOS 10.15 or later and 0 elsewhere. As a registered value it
    // counts only while the suite has no stored engine.
    const qlonglong engineDefault = isAppleSilicon() && platform::SystemFacts::isMacOS10_15OrLater() ? 1 : 0;
    shared.registerDefaults({{SidebarVisible, QVariant(true)},
                             {VisionBest, QVariant(true)},
                             {VisionLangCorrection, QVariant(false)},
                             {OCRLanguages, QVariant(QString("eng"))},
                             {OCREngine, QVariant(engineDefault)},
                             {LimitPageSize, QVariant(qlonglong(0))}});
    shared.synchronize();
    log().info("Setup user defaults (after updates)");
    dump(shared);

    loadSqueezeModes(shared);

    const QVariant languages = shared.objectForKey(OCRLanguages);
    // The standard defaults get the suite's languages as a registered value, in place of the "eng"
    // that the move may have registered. A value that is not text falls back to "eng".
    standard.registerDefaults({{OCRLanguages, languages.typeId() == QMetaType::QString ? languages : QVariant(QString("eng"))}});

    // The handler keeps a bare pointer to the suite, so the suite must outlive the returned token.
    platform::UserDefaults* suite = &shared;
    return platform::ObserverToken(platform::NotificationCenter::defaultCenter().addObserver(
        kOCRDidUpdateLanguages, nullptr, platform::MainQueue::executor(),
        [suite](const platform::Notification& notification) { storeUpdatedOCRLanguages(notification, *suite); }));
}

void UserDefaultsVellumo::loadSqueezeModes(const platform::UserDefaults& suite) {
    using namespace vellumokit;
    // Without stored definitions, or when they cannot be decoded, setSqueezeModes() is not called
    // and VellumoKit keeps the modes it has.
    if (auto definitions = suite.dataForKey(SqueezeModeDefinitions)) {
        std::string error;
        auto decoded = decodeSqueezeModes(std::string_view(definitions->constData(), definitions->size()), &error);
        if (!decoded) {
            log().warning("Squeeze mode read error: " + error);
        } else {
            // A mode out of range would break squeezing later: it is left out
            // and the others are kept.
            for (const std::string& dropped : decoded->dropped) log().warning("Squeeze mode dropped: " + dropped);
            setSqueezeModes(std::move(decoded->modes));
        }
    }
}

void UserDefaultsVellumo::storeSqueezeModes(const std::vector<vellumokit::ZedodAZASqueezeMode>& modes) {
    storeSqueezeModes(modes, shared());
}

void UserDefaultsVellumo::storeSqueezeModes(const std::vector<vellumokit::ZedodAZASqueezeMode>& modes,
                                            platform::UserDefaults& suite) {
    std::string json;
    try {
        // Encoding comes before any write, so a failure leaves the stored list as it was.
        json = vellumokit::encodeSqueezeModes(modes);
    } catch (const std::exception& error) {
        // A title that is not valid UTF-8 cannot be written as JSON.
        log().warning(std::string("Squeeze mode write error: ") + error.what());
        return;
    }
    suite.setData(vellumokit::SqueezeModeDefinitions, QByteArray::fromStdString(json));
    suite.synchronize();
}

void UserDefaultsVellumo::storeUpdatedOCRLanguages(const platform::Notification& notification) {
    storeUpdatedOCRLanguages(notification, shared());
}

void UserDefaultsVellumo::storeUpdatedOCRLanguages(const platform::Notification& notification,
                                                   platform::UserDefaults& suite) {
    // Only the suite changes here; the standard defaults keep the languages registered at
    // start-up.
    suite.setObject(vellumokit::OCRLanguages, notification.objectValue);
}

}  // namespace vellumo
