/*
 * Turns a launch request into one line of JSON and back, and does the same for the answer.
 * encode() and decode() apply the same address check and the same caps, so the sender learns of a
 * bad request before it goes out, and the receiver still doesn't rely on the sender having
 * checked. Failures come back as an empty result or false, with a reason where the caller passed a
 * place for it.
 */
#include "app/main_window/InstanceMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/main_window/LaunchArguments.h"

namespace vellumo {
namespace {

// Returns false so that a check can report and fail in one statement.
bool setError(QString* error, const QString& text) {
    if (error != nullptr) *error = text;
    return false;
}

bool isAcceptableAddress(const QString& address, QString* error) {
    if (address.isEmpty()) return setError(error, QStringLiteral("an empty address"));
    // Counts UTF-16 units, not the bytes of the encoded line.
    if (address.size() > InstanceMessage::kMaxAddressLength) return setError(error, QStringLiteral("an address too long"));
    if (!LaunchArguments::hasScheme(address)) return setError(error, QStringLiteral("an address that is not absolute"));
    for (const QChar c : address) {
        // Refuses line breaks, tabs and DEL among others, though JSON could carry them escaped.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return setError(error, QStringLiteral("a control character in an address"));
    }
    return true;
}

}  // namespace

std::optional<QByteArray> InstanceMessage::encode(const LaunchRequest& request, QString* error) {
    if (request.addresses.size() > kMaxAddresses) {
        setError(error, QStringLiteral("more than %1 files or addresses").arg(kMaxAddresses));
        return std::nullopt;
    }
    QJsonArray addresses;
    for (const QString& address : request.addresses) {
        if (!isAcceptableAddress(address, error)) return std::nullopt;
        addresses.append(address);
    }
    QJsonObject object{{"v", kVersion}, {"service", request.service}, {"addresses", addresses}};
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The newline counts too: the JSON may have at most 262143 bytes. This cap is needed beside
    // the others, as 1000 addresses of 16384 characters would pass both of those.
    if (line.size() + 1 > kMaxBytes) {
        setError(error, QStringLiteral("the list of files is too long"));
        return std::nullopt;
    }
    line.append('\n');
    return line;
}

std::optional<LaunchRequest> InstanceMessage::decode(const QByteArray& line, QString* error) {
    if (line.size() > kMaxBytes) {
        setError(error, QStringLiteral("message too long"));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setError(error, QStringLiteral("not a message"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // A "v" that is missing or no whole number becomes -1 and so never matches. The types are
    // tested first because toBool() and toArray() would quietly turn a wrong type into false or an
    // empty list.
    if (object.value("v").toInt(-1) != kVersion || !object.value("service").isBool() ||
        !object.value("addresses").isArray()) {
        setError(error, QStringLiteral("not a message of this version"));
        return std::nullopt;
    }
    const QJsonArray addresses = object.value("addresses").toArray();
    if (addresses.size() > kMaxAddresses) {
        setError(error, QStringLiteral("too many addresses"));
        return std::nullopt;
    }
    LaunchRequest request;
    request.service = object.value("service").toBool();
    for (const QJsonValue& value : addresses) {
        if (!value.isString()) {
            setError(error, QStringLiteral("an address that is no text"));
            return std::nullopt;
        }
        const QString address = value.toString();
        if (!isAcceptableAddress(address, error)) return std::nullopt;
        request.addresses.push_back(address);
    }
    return request;
}

QByteArray InstanceMessage::answer(bool ok, const QString& error) {
    QJsonObject object{{"ok", ok}};
    // The reason is added only to a refusal, so success is exactly {"ok":true} and a newline.
    if (!ok) object.insert("error", error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool InstanceMessage::answerIsOk(const QByteArray& line, QString* error) {
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject()) return setError(error, QStringLiteral("the running instance gave no answer"));
    const QJsonObject object = document.object();
    // A missing "ok", or one that is no boolean, counts as a refusal, with "refused" as the reason
    // when the instance sent none.
    if (object.value("ok").toBool(false)) return true;
    return setError(error, object.value("error").toString(QStringLiteral("refused")));
}

}  // namespace vellumo
