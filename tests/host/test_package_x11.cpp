// The Debian package made from this build: its fields, its metainfo and
// desktop entry, and the program it installs, started with a file.
#include "support/native_editor.h"
#include "support/x11_session.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The build directory, one level above the binaries, where CPackConfig.cmake lives.
const QString buildDir = QStringLiteral(MORVALE_BIN_DIR "/..");

// exitCode stays -1 when the tool timed out or crashed, so any check for 0 fails in those cases;
// output holds standard output and standard error merged.
struct Ran {
    int exitCode = -1;
    QString output;
};

// The long default timeout of 300000 ms, five minutes, leaves room for packaging.
Ran runTool(const QString& program, const QStringList& arguments, int timeoutMs = 300000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    // A crashed tool reports -1 rather than whatever exit code QProcess holds.
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.output = QString::fromLocal8Bit(process.readAll());
    return ran;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void buildsInstallsAndStarts();
};

void TestPackage::buildsInstallsAndStarts() {
    QTemporaryDir out;
    // cpack installs what this build made; it builds nothing.
    const Ran packed = runTool(QStringLiteral("cpack"),
                               {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                                out.path(), QStringLiteral("--config"),
                                QDir(buildDir).filePath(QStringLiteral("CPackConfig.cmake"))});
    QVERIFY2(packed.exitCode == 0, qPrintable(packed.output));
    // Exactly one package matching morvale-draw_*.deb must come out of the packaging run.
    const QStringList debs =
        QDir(out.path()).entryList({QStringLiteral("morvale-draw_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = QDir(out.path()).filePath(debs.first());

    // Dependencies come from the binaries; the desktop tools are recommended.
    const QString depends =
        runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")})
            .output;
    // Each listed library must appear in the package's Depends field.
    for (const char* library : {"libqt6widgets6", "libqt6dbus6", "libpng16-16", "libisal2"}) {
        QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));
    }
    const QString recommends = runTool(QStringLiteral("dpkg-deb"),
                                       {QStringLiteral("-f"), deb, QStringLiteral("Recommends")})
                                   .output;
    for (const char* tool : {"xclip", "maim", "wl-clipboard", "grim"}) {
        QVERIFY2(recommends.contains(QLatin1String(tool)), qPrintable(recommends));
    }

    QTemporaryDir root;
    // dpkg -x unpacks the package's files into a temporary root without installing it, so the
    // paths below point into that root.
    const Ran extracted = runTool(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root.path()});
    QVERIFY2(extracted.exitCode == 0, qPrintable(extracted.output));
    const QDir usr(root.filePath(QStringLiteral("usr")));
    const QString metainfo =
        usr.filePath(QStringLiteral("share/metainfo/com.morvale.draw.metainfo.xml"));
    const Ran valid = runTool(QStringLiteral("appstreamcli"),
                              {QStringLiteral("validate"), QStringLiteral("--no-net"),
                               QStringLiteral("--pedantic"), metainfo});
    QVERIFY2(valid.exitCode == 0, qPrintable(valid.output));
    const QString entry = usr.filePath(QStringLiteral("share/applications/morvale.desktop"));
    const Ran entryValid = runTool(QStringLiteral("desktop-file-validate"), {entry});
    // desktop-file-validate can print warnings and still exit 0, so its output must also be empty.
    QVERIFY2(entryValid.exitCode == 0 && entryValid.output.isEmpty(),
             qPrintable(entryValid.output));
    QVERIFY(QFile::exists(
        usr.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/morvale.svg"))));
    // The desktop's shortcut settings can bind the capture action.
    QSettings desktop(entry, QSettings::IniFormat);
    QVERIFY(desktop.value(QStringLiteral("Desktop Entry/Actions"))
                .toString()
                .split(u';')
                .contains(QStringLiteral("capture-region")));
    QCOMPARE(desktop.value(QStringLiteral("Desktop Action capture-region/Exec")).toString(),
             QStringLiteral("morvale_native --capture"));
    QCOMPARE(desktop.value(QStringLiteral("Desktop Action capture-region/Name")).toString(),
             QStringLiteral("Capture region"));

    // The installed program finds its editor library and opens a file.
    QImage picture(48, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = root.filePath(QStringLiteral("p.png"));
    QVERIFY(picture.save(file));
    PrivateConfig config;
    QProcessEnvironment environment = config.environment();
    // Without this variable the installed program has to find its editor library on its own.
    environment.remove(QStringLiteral("MORVALE_DRAW_LIBRARY"));
    QProcess installed;
    installed.setProcessEnvironment(environment);
    installed.setProcessChannelMode(QProcess::ForwardedChannels);
    installed.start(usr.filePath(QStringLiteral("bin/morvale_native")), {file});
    // The guard ends the installed program on every exit from the test, killing it if it has not
    // stopped within 10 seconds.
    auto stop = qScopeGuard([&] {
        installed.terminate();
        if (!installed.waitForFinished(10000)) {
            installed.kill();
            installed.waitForFinished();
        }
    });
    QVERIFY(installed.waitForStarted());
    // The program's bus name is derived from its process id.
    const QString own = draw_bus::serviceFor(installed.processId());
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Waiting also ends if the program exits, so a failed start stops the wait early and
            // the checks below fail.
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(own).value() ||
                   installed.state() != QProcess::Running;
        },
        30000));
    QVERIFY(!x11::findWindow(QStringLiteral("morvale-draw")).isEmpty());
    // QTRY_COMPARE polls GetState until the canvas size equals the 48×36 picture passed on the
    // command line.
    QTRY_COMPARE(
        qdbus_cast<QVariantMap>(callEditor(own, QStringLiteral("GetState")).arguments().value(0))
            .value(QStringLiteral("canvas"))
            .toString(),
        QStringLiteral("48x36"));
}

QTEST_MAIN(TestPackage)
#include "test_package_x11.moc"
