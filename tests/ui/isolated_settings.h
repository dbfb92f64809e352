#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Points the user's settings at a fresh folder for the life of the test program, so that tests read
// neither the settings of the user who runs them nor those an earlier run left. Construct it before
// anything reads a setting.
class isolated_settings {
public:
    isolated_settings()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
    }

    bool ready() const { return folder_.isValid(); }
    void clear() { QSettings().clear(); }

private:
    QTemporaryDir folder_;
};
