// The program as a desktop user meets it: installed with cmake, found through
// its desktop entry, started with a picture, and closed from the window.
#include "support/x11_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString buildDir = QStringLiteral(MORVALE_BIN_DIR "/..");

// A picture no part of the editor's chrome has: a pure magenta block.
constexpr QRgb marker = 0xFFFF00FF;

void writeMarkerPng(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(marker);
    QVERIFY(image.save(path, "PNG"));
}

int markerPixels(const QImage& shot) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            count += qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) > 240;
        }
    }
    return count;
}

// Stops the program if a test left it running.
struct Running {
    QProcess process;
    ~Running() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class TestDesktopProgram : public QObject {
    Q_OBJECT
private slots:
    void closingTheWindowEndsTheProgram();
    void installsAsADesktopProgramAndOpensAFile();
};

void TestDesktopProgram::closingTheWindowEndsTheProgram() {
    QTemporaryDir directory;
    const QString picture = directory.filePath(QStringLiteral("marker.png"));
    writeMarkerPng(picture, {200, 120});
    Running native;
    native.process.setProcessChannelMode(QProcess::ForwardedChannels);
    native.process.start(QStringLiteral(MORVALE_BIN_DIR "/morvale_native"), {picture});
    QVERIFY(native.process.waitForStarted());
    const QString window = x11::findWindow(QStringLiteral("^morvale-draw$"));
    QVERIFY(!window.isEmpty());
    QTest::qWait(300);
    QVERIFY(x11::requestClose(window));
    QVERIFY2(native.process.waitForFinished(10000), "the program kept running without its window");
    QCOMPARE(native.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(native.process.exitCode(), 0);
}

void TestDesktopProgram::installsAsADesktopProgramAndOpensAFile() {
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir,
                                            QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QDir root(prefix.path());
    const QString program = root.filePath(QStringLiteral("bin/morvale_native"));
    const QString entry = root.filePath(QStringLiteral("share/applications/morvale.desktop"));
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("lib/morvale-draw/libmorvale_draw.so"))));
    QVERIFY(QFile::exists(
        root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/morvale.svg"))));
    QVERIFY(QFile::exists(entry));

    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray complaints = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("morvale_native %f"));
    QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), QStringLiteral("morvale"));
    QVERIFY(desktop.value(QStringLiteral("Categories"))
                .toString()
                .split(u';')
                .contains(QStringLiteral("Graphics")));
    QVERIFY(desktop.value(QStringLiteral("MimeType"))
                .toString()
                .split(u';')
                .contains(QStringLiteral("image/png")));

    // Started as a launcher would, from elsewhere, with the file's path.
    QTemporaryDir elsewhere;
    const QString picture = elsewhere.filePath(QStringLiteral("marker.png"));
    writeMarkerPng(picture, {240, 160});
    Running native;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("MORVALE_DRAW_LIBRARY"));
    environment.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) +
                                                   QLatin1Char(':') + environment.value("PATH"));
    native.process.setProcessEnvironment(environment);
    native.process.setWorkingDirectory(elsewhere.path());
    native.process.setProcessChannelMode(QProcess::ForwardedChannels);
    // env looks the program up on the PATH given here, as a launcher does.
    native.process.start(QStringLiteral("env"), {QStringLiteral("morvale_native"), picture});
    QVERIFY(native.process.waitForStarted());
    const QString window = x11::findWindow(QStringLiteral("^morvale-draw$"));
    QVERIFY(!window.isEmpty());

    // The picture is shown at 100%: its 240 x 160 marker pixels are on screen.
    const QString shotPath = elsewhere.filePath(QStringLiteral("window.png"));
    int shown = 0;
    (void)QTest::qWaitFor(
        [&] {
            x11::run(QStringLiteral("import"), {QStringLiteral("-window"), window, shotPath});
            shown = markerPixels(QImage(shotPath));
            return shown >= 240 * 160;
        },
        15000);
    QVERIFY2(shown >= 240 * 160 && shown < 240 * 160 + 2000, qPrintable(QString::number(shown)));

    QVERIFY(x11::requestClose(window));
    QVERIFY(native.process.waitForFinished(10000));
    QCOMPARE(native.process.exitCode(), 0);
}

QTEST_MAIN(TestDesktopProgram)
#include "test_desktop_program_x11.moc"
