#include "app/libs/extensions/UserDefaultsVellumo.h"

#include <QLocale>
#include <QStringList>

#include "app/libs/logging_common/Log.h"
#include "kits/vellumokit/SettingsKeys.h"

namespace vellumo {
namespace {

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
        return QString("{length = %1, bytes = 0x%2}")
            .arg(bytes.size())
            .arg(QString::fromLatin1(bytes.left(24).toHex()) + (bytes.size() > 24 ? "..." : ""));
    }
    case QMetaType::QDateTime:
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

}  // namespace vellumo
