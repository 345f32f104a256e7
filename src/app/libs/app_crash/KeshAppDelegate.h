#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <string>

namespace vellumo {

// The base of the application delegate: it supplies the crash service's
// settings (from the build unless a subclass knows better) and starts crash
// reporting. The support actions ("doShowSupportForm(QObject*)",
// "doShowSupportFormAfterCrash(QObject*)") are looked up by name as slots of
// the application delegate, so this base answers neither.
class KeshAppDelegate : public QObject {
    Q_OBJECT
public:
    explicit KeshAppDelegate(QObject* parent = nullptr);
    ~KeshAppDelegate() override;

    // The work of the initialiser: becomes the application delegate and
    // configures KeshManager with the settings below. C++ calls no override
    // from a base constructor, so whoever creates the delegate calls this once
    // right after constructing it.
    void init();

    virtual std::string sentryDNS() const;  // empty: crash reports are off
    virtual std::string sentryURL() const;  // the issues page of the project, or empty
    virtual std::map<std::string, std::string> sentryTags() const;

    // The object that answers the application's actions.
    static QObject* applicationDelegate();
    static void setApplicationDelegate(QObject* delegate);
};

}  // namespace vellumo
