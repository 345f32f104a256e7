#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>
#include <string>

namespace platform {

// What our platform layer raises where an interface reports a failure by
// throwing rather than by returning an error (printing, page rendering in a
// view, device set-up), so that callers catch it at their boundary. It has a name, a reason and user information;
// ExceptionCatcher turns it into an Error.
class Exception : public std::exception {
public:
    Exception(QString name, QString reason, QVariantMap userInfo = {})
        : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)),
          text_((name_ + QStringLiteral(": ") + reason_).toStdString()) {}

    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }
    const QVariantMap& userInfo() const { return userInfo_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    QString name_;
    QString reason_;
    QVariantMap userInfo_;
    std::string text_;
};

}  // namespace platform
