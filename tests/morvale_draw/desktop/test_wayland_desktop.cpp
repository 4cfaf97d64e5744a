// The Wayland backend against a real compositor: sway on its headless
// backend, with the real wl-copy, wl-paste, grim and slurp. sway refuses to
// run as root, so a root test starts it as the user "nobody". Capture goes
// through a Screenshot portal that this test serves on its session bus
// (taking the picture with the real grim), or through slurp and grim when no
// portal answers.
#include "core/palette.h"
#include "desktop/desktop_backend.h"
#include "render/rasterize.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

// Answers as the desktop's Screenshot portal does: the request object path
// at once, then a Response signal on it with the picture's URI.
class TestPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    TestPortal(QDBusConnection bus, QString pictureDir) : bus_(bus), dir_(std::move(pictureDir)) {}

    uint answer = 0; // 0 picture, 1 cancelled
    QVariantMap lastOptions;

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options,
                               const QDBusMessage& message) {
        lastOptions = options;
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString request = portalPath + QStringLiteral("/request/") + sender + u'/' +
                                options.value(QStringLiteral("handle_token")).toString();
        QVariantMap results;
        if (answer == 0) {
            const QString file = dir_ + QStringLiteral("/portal-shot.png");
            runTool(QStringLiteral("grim"), {file});
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        }
        const uint code = answer;
        QTimer::singleShot(50, this, [this, request, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            response << code << results;
            bus_.send(response);
        });
        return QDBusObjectPath(request);
    }

private:
    QDBusConnection bus_;
    QString dir_;
};

class TestWaylandDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copyIsReadFromOutsideAndOutlivesTheEditor();
    void pastePlacesThePicture_data();
    void pastePlacesThePicture();
    void textIsNoImage();
    void portalCaptureBringsTheScreenIn_data();
    void portalCaptureBringsTheScreenIn();
    // Before any test lets the bus start the real portal service.
    void wholeScreenCaptureAsksNoRegion_data();
    void wholeScreenCaptureAsksNoRegion();
    void withoutPortalTheRegionIsAskedOfSlurp();
    void missingToolsAreNamed_data();
    void missingToolsAreNamed();
    void editorProgramPastesAndCopiesOnSway();

private:
    QStringList leftovers(const QString& prefix) const;
    bool startPortal();
    void stopPortal();

    QTemporaryDir swayDir;
    QString swaySocket;
    QProcess sway;
    qint64 swayPid = 0;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<FakeEditorUi> ui;
    std::unique_ptr<EditorScreenState> state;
    std::unique_ptr<TestPortal> portal;
};

void TestWaylandDesktop::initTestCase() {
    for (const char* tool : {"sway", "wl-copy", "wl-paste", "grim", "slurp"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
    }
    const QString config = swayDir.filePath(QStringLiteral("config"));
    writeFileBytes(config, "output HEADLESS-1 resolution 800x600\n");
    QStringList command = {QStringLiteral("env"),
                           QStringLiteral("-i"),
                           QStringLiteral("PATH=/usr/bin:/bin"),
                           QStringLiteral("HOME=") + swayDir.path(),
                           QStringLiteral("XDG_RUNTIME_DIR=") + swayDir.path(),
                           QStringLiteral("WLR_BACKENDS=headless"),
                           QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
                           QStringLiteral("WLR_RENDERER=pixman"),
                           QStringLiteral("sway"),
                           QStringLiteral("-c"),
                           config};
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            QSKIP("sway refuses root and there is no user nobody to run it as");
        }
        QVERIFY(chown(QFile::encodeName(swayDir.path()).constData(), nobody->pw_uid, 0) == 0);
        QVERIFY(chmod(QFile::encodeName(config).constData(), 0644) == 0);
        command =
            QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} +
            command;
        command.prepend(QStringLiteral("runuser"));
    }
    sway.setProcessChannelMode(QProcess::MergedChannels);
    sway.start(command.takeFirst(), command);
    QString socket;
    for (int i = 0; i < 100 && socket.isEmpty(); ++i) {
        QTest::qWait(100);
        const QStringList sockets =
            QDir(swayDir.path())
                .entryList({QStringLiteral("wayland-*")}, QDir::System)
                .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        if (!sockets.isEmpty()) {
            socket = sockets.front();
        }
    }
    if (socket.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("sway did not start on its headless backend: ") +
                         QString::fromLocal8Bit(sway.readAll())));
    }
    const QStringList ipc =
        QDir(swayDir.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (!ipc.isEmpty()) {
        swayPid = ipc.front().section(u'.', 2, 2).toLongLong();
        swaySocket = swayDir.filePath(ipc.front());
    }
    qputenv("WAYLAND_DISPLAY", socket.toUtf8());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(swayDir.path()));
}

void TestWaylandDesktop::cleanupTestCase() {
    if (swayPid > 0) {
        kill(pid_t(swayPid), SIGTERM);
    }
    sway.terminate();
    sway.waitForFinished(5000);
}

void TestWaylandDesktop::init() {
    // The compositor's runtime directory is not ours: temporary pictures go
    // to a private directory in TMPDIR.
    temp = std::make_unique<QTemporaryDir>();
    qputenv("TMPDIR", QFile::encodeName(temp->path()));
    ui = std::make_unique<FakeEditorUi>();
    state = std::make_unique<EditorScreenState>();
    state->setUi(ui.get());
    state->setUp();
}

void TestWaylandDesktop::cleanup() {
    stopPortal();
    state.reset();
    ui.reset();
    qunsetenv("TMPDIR");
    temp.reset();
}

QStringList TestWaylandDesktop::leftovers(const QString& prefix) const {
    return QDir(temp->filePath(QStringLiteral("morvale-draw-%1").arg(geteuid())))
        .entryList({prefix + u'*'}, QDir::Files);
}

bool TestWaylandDesktop::startPortal() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    portal = std::make_unique<TestPortal>(bus, temp->path());
    return bus.isConnected() &&
           bus.registerObject(portalPath, portal.get(), QDBusConnection::ExportAllSlots) &&
           bus.registerService(portalService);
}

void TestWaylandDesktop::stopPortal() {
    if (!portal) {
        return;
    }
    QDBusConnection bus(QStringLiteral("portal"));
    bus.unregisterService(portalService);
    bus.unregisterObject(portalPath);
    portal.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

void TestWaylandDesktop::copyIsReadFromOutsideAndOutlivesTheEditor() {
    state->baseImage = noiseRaster(90, 70, 3, 12);
    state->objects = {std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(5, 5),
                                                   QPointF(60, 50), palette::blue, 4.0)};
    Raster expected = state->baseImage->detachedCopy();
    rasterizeObjects(expected, state->objects);

    QCoro::waitFor(state->copyToClipboard());
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("Copied to clipboard")});
    QVERIFY(leftovers(QStringLiteral("morvale_clipboard_")).isEmpty());

    const ToolRun types = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    QVERIFY2(types.output.split('\n').contains("image/png"), types.output.constData());
    state.reset();
    const ToolRun copied = runTool(QStringLiteral("wl-paste"),
                                   {QStringLiteral("--type"), QStringLiteral("image/png")});
    QVERIFY(pngShows(readPngWithLibpng(copied.output), expected));
}

void TestWaylandDesktop::pastePlacesThePicture_data() {
    QTest::addColumn<QSize>("canvas"); // empty for an empty editor
    QTest::addColumn<QString>("type");
    QTest::addColumn<QPointF>("start");
    QTest::newRow("png into an empty editor")
        << QSize() << QStringLiteral("image/png") << QPointF();
    QTest::newRow("png onto a canvas")
        << QSize(1000, 1000) << QStringLiteral("image/png") << QPointF(450, 475);
    QTest::newRow("bmp onto a canvas")
        << QSize(1000, 1000) << QStringLiteral("image/bmp") << QPointF(450, 475);
    QTest::newRow("a file manager's copy onto a canvas")
        << QSize(1000, 1000) << QStringLiteral("text/uri-list") << QPointF(450, 475);
}

void TestWaylandDesktop::pastePlacesThePicture() {
    QFETCH(QSize, canvas);
    QFETCH(QString, type);
    QFETCH(QPointF, start);
    if (canvas.isValid()) {
        state->baseImage = Raster(canvas.width(), canvas.height(), 3);
    }
    const Raster source = noiseRaster(100, 50, 3, 6);
    QByteArray data = pngOf(source);
    if (type == u"image/bmp") {
        QBuffer buffer(&data);
        data.clear();
        buffer.open(QIODevice::WriteOnly);
        source.image().save(&buffer, "BMP");
    } else if (type == u"text/uri-list") {
        const QString file = temp->filePath(QStringLiteral("copied.png"));
        writeFileBytes(file, data);
        data = QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    }
    QCOMPARE(runTool(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type}, data).exitCode,
             0);

    QCoro::waitFor(state->pasteFromClipboard());

    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
    QVERIFY(leftovers(QStringLiteral("morvale_paste_")).isEmpty());
    if (!canvas.isValid()) {
        QVERIFY(samePixels(*state->baseImage, source));
        QVERIFY(state->undoStack.empty());
        QVERIFY(!state->unsavedChanges);
        return;
    }
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(state->objects.front()->text, QStringLiteral("Pasted Image"));
    QCOMPARE(state->objects.front()->start, start);
    QVERIFY(pngShows(readPngWithLibpng(*state->objects.front()->imageBytes), source));
}

void TestWaylandDesktop::textIsNoImage() {
    state->baseImage = Raster(100, 100, 3);
    runTool(QStringLiteral("wl-copy"), {QStringLiteral("some words")});
    QCoro::waitFor(state->pasteFromClipboard());
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("No image in clipboard")});
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
}

void TestWaylandDesktop::portalCaptureBringsTheScreenIn_data() {
    QTest::addColumn<uint>("answer");
    QTest::newRow("picture") << 0u;
    QTest::newRow("cancelled") << 1u;
}

void TestWaylandDesktop::portalCaptureBringsTheScreenIn() {
    QFETCH(uint, answer);
    QVERIFY(startPortal());
    portal->answer = answer;
    QCoro::waitFor(state->takeScreenshot());

    QCOMPARE(portal->lastOptions.value(QStringLiteral("interactive")).toBool(), true);
    QVERIFY(ui->notifications.isEmpty());
    if (answer == 1) {
        QVERIFY(!state->baseImage);
        QVERIFY(leftovers(QStringLiteral("morvale_capture_")).isEmpty());
        return;
    }
    const PngPicture shot = readPngWithLibpng(readFileBytes(temp->filePath("portal-shot.png")));
    QCOMPARE(QSize(shot.width, shot.height), QSize(800, 600));
    QVERIFY(state->baseImage);
    QVERIFY(pngShows(shot, *state->baseImage));
    // Once read, the capture of the screen is not left on disk.
    QVERIFY(leftovers(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestWaylandDesktop::withoutPortalTheRegionIsAskedOfSlurp() {
    state->baseImage = Raster(100, 100, 3);
    auto done = std::make_shared<bool>(false);
    markWhenDone(state->takeScreenshot(), done);
    // The headless compositor has no pointer to drag with: the user gives up
    // (slurp ends without a region) and nothing changes.
    QTRY_COMPARE_WITH_TIMEOUT(childrenNamed(QStringLiteral("slurp")), 1, 30000);
    QVERIFY(!*done);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "slurp") {
            kill(pid_t(entry.toLongLong()), SIGTERM);
        }
    }
    QTRY_VERIFY(*done);
    QVERIFY(ui->notifications.isEmpty());
    QVERIFY(state->objects.empty());
    QVERIFY(leftovers(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestWaylandDesktop::wholeScreenCaptureAsksNoRegion_data() {
    QTest::addColumn<bool>("portalAnswers");
    QTest::newRow("portal") << true;
    QTest::newRow("grim") << false;
}

void TestWaylandDesktop::wholeScreenCaptureAsksNoRegion() {
    QFETCH(bool, portalAnswers);
    if (portalAnswers) {
        QVERIFY(startPortal());
        portal->answer = 0;
    }
    const EditorScreenState::CaptureOutcome outcome = QCoro::waitFor(state->capture(true));
    QCOMPARE(outcome, EditorScreenState::CaptureOutcome::captured);
    QVERIFY(ui->notifications.isEmpty());
    QCOMPARE(childrenNamed(QStringLiteral("slurp")), 0);
    QVERIFY(state->baseImage);
    if (portalAnswers) {
        QCOMPARE(portal->lastOptions.value(QStringLiteral("interactive")).toBool(), false);
        QCOMPARE(QSize(state->baseImage->width(), state->baseImage->height()), QSize(800, 600));
    } else {
        // grim took the compositor's whole output.
        QVERIFY(state->baseImage->width() > 0 && state->baseImage->height() > 0);
    }
}

void TestWaylandDesktop::missingToolsAreNamed_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("copy")
        << 0 << QStringLiteral("Copy failed: wl-copy is not installed (apt install wl-clipboard)");
    QTest::newRow("paste")
        << 1
        << QStringLiteral("Paste failed: wl-paste is not installed (apt install wl-clipboard)");
    QTest::newRow("capture") << 2
                             << QStringLiteral(
                                    "Screenshot failed: grim is not installed (apt install grim)");
}

void TestWaylandDesktop::missingToolsAreNamed() {
    QFETCH(int, command);
    QFETCH(QString, message);
    state->baseImage = Raster(10, 10, 3);
    {
        const PathOverride nothing;
        QCoro::waitFor(command == 0   ? state->copyToClipboard()
                       : command == 1 ? state->pasteFromClipboard()
                                      : state->takeScreenshot());
    }
    QCOMPARE(ui->notifications, QStringList{message});
    QVERIFY(leftovers(QStringLiteral("morvale_")).isEmpty());
}

void TestWaylandDesktop::editorProgramPastesAndCopiesOnSway() {
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty()) {
        QSKIP("wtype is not installed");
    }
    const Raster pasted = noiseRaster(60, 40, 3, 32);

    QProcess native;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Away from the suite's session bus: a desktop portal that an earlier test
    // woke there has no compositor behind it, and Qt on Wayland would wait on
    // it at start-up. Nothing this test does needs the bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + temp->filePath(QStringLiteral("no-bus")));
    native.setProcessEnvironment(environment);
    native.setProcessChannelMode(QProcess::ForwardedChannels);
    native.start(QStringLiteral(MORVALE_BIN_DIR "/morvale_native"), QStringList{});
    QVERIFY(native.waitForStarted());
    auto stop = qScopeGuard([&] {
        native.terminate();
        if (!native.waitForFinished(5000)) {
            native.kill();
            native.waitForFinished();
        }
    });
    // The window is up (and holds the keyboard) once sway lists it.
    QTRY_VERIFY_WITH_TIMEOUT(
        runTool(QStringLiteral("swaymsg"), {QStringLiteral("-s"), swaySocket, QStringLiteral("-t"),
                                            QStringLiteral("get_tree")})
            .output.contains("morvale-draw"),
        15000);
    // Started empty: the paste becomes the document. (A picture named on the
    // command line is read in a worker, and nothing outside shows when it has
    // landed; placement onto a canvas is covered by the backend tests.)
    QTest::qWait(3000);
    QCOMPARE(runTool(QStringLiteral("wl-copy"),
                     {QStringLiteral("--type"), QStringLiteral("image/png")}, pngOf(pasted))
                 .exitCode,
             0);
    // One virtual keyboard for both shortcuts: a second one would need the
    // window to take the keyboard again.
    runTool(QStringLiteral("wtype"),
            {QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("v"),
             QStringLiteral("-m"), QStringLiteral("ctrl"), QStringLiteral("-s"),
             QStringLiteral("2000"), QStringLiteral("-M"), QStringLiteral("ctrl"),
             QStringLiteral("c"), QStringLiteral("-m"), QStringLiteral("ctrl")});

    // The empty editor took the pasted picture as its document; the copy
    // gives it back unchanged.
    const Raster expected = pasted.detachedCopy();
    QString difference;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (difference = pngDifference(
             readPngWithLibpng(runTool(QStringLiteral("wl-paste"),
                                       {QStringLiteral("--type"), QStringLiteral("image/png")})
                                   .output),
             expected))
            .isEmpty(),
        qPrintable(difference), 10000);

    stop.dismiss();
    native.terminate();
    QVERIFY(native.waitForFinished(10000));
    const ToolRun after = runTool(QStringLiteral("wl-paste"),
                                  {QStringLiteral("--type"), QStringLiteral("image/png")});
    QVERIFY(pngShows(readPngWithLibpng(after.output), expected));
}

QTEST_MAIN(TestWaylandDesktop)
#include "test_wayland_desktop.moc"
