#pragma once

#include <QString>

namespace vellumo {

// The outcome of a form's last send: the inbox took it, or an error with the
// text the form shows.
class SendResult {
public:
    static SendResult success() { return SendResult(true, QString()); }
    static SendResult error(QString text) { return SendResult(false, std::move(text)); }

    bool isSuccess() const { return success_; }
    bool isError() const { return !success_; }
    const QString& errorText() const { return text_; }

    bool operator==(const SendResult& other) const = default;

private:
    SendResult(bool success, QString text) : success_(success), text_(std::move(text)) {}

    bool success_;
    QString text_;
};

}  // namespace vellumo
