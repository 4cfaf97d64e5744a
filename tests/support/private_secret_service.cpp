/*
 * Gives a test a D-Bus session bus of its own and, on request, a keyring daemon on it, both as
 * child processes whose files live in one temporary folder. startBus writes a bus configuration,
 * starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it, so it must run before anything in
 * the process uses D-Bus. startKeyring then starts the daemon on that bus and waits for the Secret
 * Service name to appear. The destructor stops the keyring before the bus.
 */
#include "support/private_secret_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");

// A null interface, when no session bus is connected, counts as not registered.
bool secretServiceRegistered() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(secretsName).value();
}

} // namespace

PrivateSecretService::PrivateSecretService() = default;

PrivateSecretService::~PrivateSecretService() {
    stopKeyring();
    if (bus_.state() != QProcess::NotRunning) {
        bus_.terminate();
        bus_.waitForFinished(3000);
    }
}

bool PrivateSecretService::startBus() {
    const QString config = dir_.path() + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // No <servicedir>: nothing is started on demand.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                   "</policy></busconfig>\n")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    // --print-address=1 makes the daemon write its address to file descriptor 1, which is read
    // below from standard output.
    bus_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    bus_.setStandardErrorFile(QProcess::nullDevice());
    bus_.start();
    if (!bus_.waitForStarted(5000)) {
        return false;
    }
    QByteArray address;
    const QDeadlineTimer deadline(5000);
    // The address is complete once its newline arrives; reads poll in 100 ms steps for at most 5
    // seconds.
    while (!address.contains('\n') && !deadline.hasExpired()) {
        bus_.waitForReadyRead(100);
        address += bus_.readAllStandardOutput();
    }
    address = address.trimmed();
    if (address.isEmpty()) {
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return QDBusConnection::sessionBus().isConnected();
}

bool PrivateSecretService::startKeyring() {
    const QString home = keyringHome();
    const QString runtime = dir_.path() + QStringLiteral("/keyring-runtime");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders all point into the temporary folder, so the daemon neither reads
    // nor writes the real user's keyrings.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    keyring_.setProcessEnvironment(environment);
    keyring_.setProgram(QStringLiteral("gnome-keyring-daemon"));
    keyring_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                           QStringLiteral("--components=secrets")});
    keyring_.setProcessChannelMode(QProcess::MergedChannels);
    keyring_.start();
    if (!keyring_.waitForStarted(5000)) {
        return false;
    }
    // An empty password unlocks (and on first use creates) the login keyring.
    keyring_.write("\n");
    // Closing standard input after the password line tells the daemon that no more input follows.
    keyring_.closeWriteChannel();
    const QDeadlineTimer deadline(10000);
    // Polls every 50 ms while the test's event loop runs; a daemon that exits, or 10 seconds
    // without the name, counts as failure.
    while (!secretServiceRegistered()) {
        if (deadline.hasExpired() || keyring_.state() == QProcess::NotRunning) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

void PrivateSecretService::stopKeyring() {
    if (keyring_.state() == QProcess::NotRunning) {
        return;
    }
    keyring_.terminate();
    keyring_.waitForFinished(5000);
    const QDeadlineTimer deadline(5000);
    // Waiting for the name to go away keeps a later startKeyring from seeing the old registration
    // and returning before the new daemon serves.
    while (secretServiceRegistered() && !deadline.hasExpired()) {
        QTest::qWait(50);
    }
}
