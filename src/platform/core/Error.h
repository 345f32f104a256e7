#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace platform {

// An error value: a domain, a code and user information. It is also an
// exception type, so that code which hands failures on by throwing (the
// exception bridge's catchingException) throws the error itself.
class Error : public std::exception {
public:
    Error() = default;
    Error(QString domain, long long code, QVariantMap userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)), text_(makeText()) {}

    // A failed system call on a file: the errno value, its text and the path.
    static Error posix(int code, const std::filesystem::path& file) {
        return Error(QStringLiteral("POSIXErrorDomain"), code,
                     {{QStringLiteral("NSLocalizedDescription"), QString::fromLocal8Bit(std::strerror(code))},
                      {QStringLiteral("NSFilePath"), QString::fromStdString(file.string())}});
    }

    const QString& domain() const { return domain_; }
    long long code() const { return code_; }
    const QVariantMap& userInfo() const { return userInfo_; }

    // "<domain> <code>", followed by the user information when there is any.
    QString description() const { return QString::fromStdString(text_); }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain_ == b.domain_ && a.code_ == b.code_ && a.userInfo_ == b.userInfo_;
    }

private:
    std::string makeText() const {
        QString text = domain_ + QLatin1Char(' ') + QString::number(code_);
        if (!userInfo_.isEmpty()) {
            QStringList entries;
            for (auto it = userInfo_.cbegin(); it != userInfo_.cend(); ++it) {
                entries << it.key() + QStringLiteral(": ") + it.value().toString();
            }
            text += QStringLiteral(" {") + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        return text.toStdString();
    }

    QString domain_;
    long long code_ = 0;
    QVariantMap userInfo_;
    std::string text_;
};

}  // namespace platform
