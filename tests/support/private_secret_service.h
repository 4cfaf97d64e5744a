#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of this test process alone and, on demand, a GNOME
// Keyring daemon on it serving the Secret Service with an unlocked login
// keyring. The bus starts nothing by itself, so while no daemon runs there
// is no Secret Service at all. Start the bus before anything uses D-Bus.
class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();

    // Starts the bus and points DBUS_SESSION_BUS_ADDRESS at it.
    bool startBus();
    // Starts the keyring daemon (its files outside the editor's HOME) and
    // waits until it serves the Secret Service.
    bool startKeyring();
    void stopKeyring();

    // Where the keyring daemon keeps its files.
    QString keyringHome() const { return dir_.path() + QStringLiteral("/keyring-home"); }

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
};
