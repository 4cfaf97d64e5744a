#pragma once

// The real morvale_native started as a child process for tests that reach it
// from outside: over the session bus, with its own command line, or on the X
// server. Each gets a private configuration folder unless told otherwise, so
// remembered settings never leak between tests.

#include "draw_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

inline const QString nativeProgramPath = QStringLiteral(MORVALE_BIN_DIR "/morvale_native");

// One call on the bus, answered while the test's event loop keeps running.
inline QDBusMessage callEditor(const QString& service, const QString& method,
                               const QVariantList& arguments = {}, int timeoutMs = 60000) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, draw_bus::objectPath, draw_bus::interface, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, timeoutMs);
    static_cast<void>(QTest::qWaitFor([&] { return pending.isFinished(); }, timeoutMs + 1000));
    return pending.reply();
}

// What one run of the program (an action, --help, ...) printed and returned.
struct NativeRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

inline NativeRun
runNative(const QStringList& arguments,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
          const QString& workingDir = QString(), int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty()) {
        process.setWorkingDirectory(workingDir);
    }
    process.start(nativeProgramPath, arguments);
    NativeRun run;
    // The event loop keeps running, so servers of the test itself answer.
    process.waitForStarted();
    run.finished =
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The configuration folder a test's editors share, given as XDG_CONFIG_HOME.
struct PrivateConfig {
    QTemporaryDir dir;

    QString path() const { return dir.path(); }
    QString preferenceFile() const {
        return dir.filePath(QStringLiteral("morvale/morvale-draw.conf"));
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        environment.remove(QStringLiteral("OPENAI_API_KEY"));
        return environment;
    }
};

class NativeEditor {
public:
    NativeEditor(const QStringList& arguments, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(nativeProgramPath, arguments);
        process_.waitForStarted();
    }
    ~NativeEditor() { stop(); }

    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }
    QString ownName() const { return draw_bus::serviceFor(pid()); }

    // Waits until the editor answers on the bus under its own name.
    bool waitForBus(int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        while (!deadline.hasExpired()) {
            if (names->isServiceRegistered(ownName()).value()) {
                return true;
            }
            if (process_.state() != QProcess::Running) {
                return false;
            }
            QTest::qWait(50);
        }
        return false;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        // Its children first (a capture tool holding the screen's pointer
        // would outlive it), then the editor.
        QProcess::execute(QStringLiteral("pkill"),
                          {QStringLiteral("-TERM"), QStringLiteral("-P"), QString::number(pid())});
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};
