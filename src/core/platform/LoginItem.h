#pragma once

#include <QString>

namespace platform {

// Starting the app at login: an XDG autostart entry in ~/.config/autostart.
class LoginItem {
public:
    // `id` names the entry file; `command` is the executable to start.
    LoginItem(QString id, QString displayName, QString command);

    [[nodiscard]] QString entryPath() const;
    // Present at all: a user who edited or disabled the entry keeps their choice.
    [[nodiscard]] bool isRegistered() const;
    // Writes the entry; false when it cannot be written.
    bool registerItem() const;

private:
    QString m_id;
    QString m_displayName;
    QString m_command;
};

}  // namespace platform
