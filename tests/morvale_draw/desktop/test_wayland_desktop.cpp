// The Wayland backend against a real compositor: sway on its headless
// backend, with the real wl-copy, wl-paste, grim and slurp, and the real
// editor program on it (QT_QPA_PLATFORM=wayland) driven by a virtual pointer
// (tools/virtual_pointer) and wtype. sway refuses to run as root, so a root
// test starts it as the unprivileged system user "nobody". The test's
// session bus starts nothing by itself: the Screenshot portal and KWin's
// interface that some tests need are served by this test (the portal taking
// its picture with the real grim), standing in for desktops that cannot run
// here; the backend is told then that the compositor offers no screen copy,
// as KWin and GNOME Shell do not.
#include "core/palette.h"
#include "desktop/desktop_backend.h"
#include "render/rasterize.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/native_editor.h"
#include "support/raster_fixtures.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

namespace {

// The well-known name and object path that startPortal claims on the session bus. TestPortal
// builds its request paths under the same path.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A compositor that lets no client copy its screens (KWin, GNOME Shell).
QStringList noScreencopy() {
    // Only these two globals are reported to the backend, so it sees no screen-copy protocol. It
    // must then capture through KWin's interface or the portal instead of grim.
    return {QStringLiteral("wl_compositor"), QStringLiteral("xdg_wm_base")};
}

} // namespace

// Answers as the desktop's Screenshot portal does: the request object path
// at once, then a Response signal on it with the picture's URI.
class TestPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // bus is the connection the Response signals go out on. pictureDir is where an answered
    // request writes its picture.
    TestPortal(QDBusConnection bus, QString pictureDir) : bus_(bus), dir_(std::move(pictureDir)) {}

    // The response code sent back. Only 0 also takes a picture and sends its uri; the refusal
    // tests set 2.
    uint answer = 0; // 0 picture, 1 cancelled
    // Stays empty until Screenshot is called, which lets a test show that the portal was never
    // asked.
    QVariantMap lastOptions;

public slots:
    // The request path follows the portal convention: the caller's unique name without its leading
    // colon and with dots turned into underscores, then the caller's handle_token. For example,
    // ":1.42" with token "t" gives .../request/1_42/t.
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
            // grim runs to completion before the reply is sent, so the file exists by the time the
            // uri is announced.
            runTool(QStringLiteral("grim"), {file});
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        }
        // Copied now, so a later change to answer does not alter a signal that is still pending.
        const uint code = answer;
        // Sent 50 ms later, so the method reply carrying the path goes out before the signal on
        // that path.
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
    // The same connection the object was registered on, kept so that the delayed signal can be
    // sent on it.
    QDBusConnection bus_;
    QString dir_;
};

// Answers as KWin's screenshot interface does: an error for a program it
// does not trust, else the raw pixels through the pipe and their layout.
class TestKWin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWin.ScreenShot2")
public:
    // When set, every call gets the D-Bus error below instead of pixels.
    bool refuse = false;
    // Its bytes are sent as they are, and its width, height, bytesPerLine and QImage::Format value
    // describe them.
    QImage picture;

public slots:
    // The QDBusContext base is what lets sendErrorReply replace the normal reply. The empty map
    // returned after it is then not sent.
    QVariantMap CaptureArea(int, int, uint, uint, const QVariantMap&,
                            const QDBusUnixFileDescriptor& pipe) {
        if (refuse) {
            sendErrorReply(QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized"),
                           QStringLiteral("The process is not authorized to take a screenshot"));
            return {};
        }
        // The descriptor is duplicated because the QDBusUnixFileDescriptor closes its own copy
        // when it is destroyed after the slot returns, while the writing thread still needs one.
        const int fd = ::dup(pipe.fileDescriptor());
        // A copy of the pixels, owned by the thread, so the thread never reads from picture
        // itself.
        const QByteArray bytes(reinterpret_cast<const char*>(picture.constBits()),
                               picture.sizeInBytes());
        // KWin writes after answering, from a thread of its own: the pipe
        // holds far less than a picture, so the writing waits for the editor
        // (in this same process) to read.
        std::thread([fd, bytes] {
            qsizetype written = 0;
            // Loops over partial writes. It stops at an error or a zero-length write, so the
            // thread ends even if the reader goes away, and the descriptor is always closed.
            while (written < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
                if (n <= 0) {
                    break;
                }
                written += n;
            }
            ::close(fd);
        }).detach();
        // The reader needs stride as well as width to step from row to row, and format to know how
        // the bytes are laid out.
        return {{QStringLiteral("type"), QStringLiteral("raw")},
                {QStringLiteral("width"), uint(picture.width())},
                {QStringLiteral("height"), uint(picture.height())},
                {QStringLiteral("stride"), uint(picture.bytesPerLine())},
                {QStringLiteral("format"), uint(picture.format())}};
    }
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
    void escapeInSlurpCancelsTheRegion();
    void missingToolsAreNamed_data();
    void missingToolsAreNamed();
    void refusalsAreNamed_data();
    void refusalsAreNamed();
    void kwinGivesTheWholeDesktop();
    void editorProgramPastesAndCopiesOnSway();
    void editorCapturesTheWholeScreenAtStart();
    void editorCapturesARegionDraggedWithThePointer();
    void oneShotCaptureWritesTheScreen();
    void slurpFailuresAreNamed_data();
    void slurpFailuresAreNamed();
    void editorCaptureFailuresSayWhy_data();
    void editorCaptureFailuresSayWhy();
    void firstFitUsesTheCompositorsSize_data();
    void firstFitUsesTheCompositorsSize();

private:
    QStringList leftovers(const QString& prefix) const;
    bool startPortal();
    void stopPortal();
    bool startKWin();
    void stopKWin();
    ToolRun swaymsg(const QStringList& arguments) const;
    QProcessEnvironment editorEnvironment() const;
    // Starts the editor on a noise picture filling the screen and waits
    // until the screen shows it.
    std::unique_ptr<NativeEditor> showPattern();
    // Its environment is the base that editorEnvironment adds the Wayland platform to.
    PrivateConfig config;
    std::unique_ptr<TestKWin> kwin;

    // Serves as sway's HOME and XDG_RUNTIME_DIR, so its wayland socket and IPC socket both appear
    // here.
    QTemporaryDir swayDir;
    // The path of sway's IPC socket, for swaymsg -s. It stays empty if no such socket was found.
    QString swaySocket;
    QProcess sway;
    // Read from the IPC socket's name. When root starts sway through runuser, the sway QProcess is
    // runuser, so cleanupTestCase signals this pid directly.
    qint64 swayPid = 0;
    // Recreated for each test. TMPDIR points into it, so leftovers can look for temporary files
    // there.
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<FakeEditorUi> ui;
    std::unique_ptr<EditorScreenState> state;
    std::unique_ptr<TestPortal> portal;
};

void TestWaylandDesktop::initTestCase() {
    // The whole class is skipped if any of the tools it drives is missing.
    for (const char* tool : {"sway", "wl-copy", "wl-paste", "grim", "slurp"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
    }
    const QString config = swayDir.filePath(QStringLiteral("config"));
    // One headless output of 800 x 600. Several tests expect captures of exactly that size.
    writeFileBytes(config, "output HEADLESS-1 resolution 800x600\n");
    // env -i clears the inherited environment, so sway sees only these variables: the headless
    // backend, no input devices, and the pixman renderer.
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
    // As root, sway's directory is given to nobody with group 0, and the config is made readable.
    // The command becomes "runuser -u nobody -- env -i ... sway -c config".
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
    // The first word is the program, and the rest are its arguments.
    sway.start(command.takeFirst(), command);
    QString socket;
    // Polls up to 100 times at 100 ms, about 10 s. The regular expression keeps only the socket
    // itself, since wayland-* also matches files such as wayland-1.lock.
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
    // Skipped, not failed, with sway's merged output included in the message.
    if (socket.isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("sway did not start on its headless backend: ") +
                         QString::fromLocal8Bit(sway.readAll())));
    }
    const QStringList ipc =
        QDir(swayDir.path()).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    // The third dot-separated field of the socket's name is taken as sway's process id.
    if (!ipc.isEmpty()) {
        swayPid = ipc.front().section(u'.', 2, 2).toLongLong();
        swaySocket = swayDir.filePath(ipc.front());
    }
    // Every later child, and the tools this test runs itself, connect to sway through this socket
    // name, looked up under XDG_RUNTIME_DIR.
    qputenv("WAYLAND_DISPLAY", socket.toUtf8());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(swayDir.path()));
}

void TestWaylandDesktop::cleanupTestCase() {
    // SIGTERM reaches sway itself even when QProcess holds only runuser. terminate then ends the
    // direct child either way.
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
    // The code under test puts its temporary files in TMPDIR, so they land in temp, where
    // leftovers looks.
    qputenv("TMPDIR", QFile::encodeName(temp->path()));
    ui = std::make_unique<FakeEditorUi>();
    state = std::make_unique<EditorScreenState>();
    state->setUi(ui.get());
    state->setUp();
}

// The portal and KWin objects go first, while their connections still exist. state is reset before
// ui because it was handed ui's raw pointer. TMPDIR is unset before its directory is removed.
void TestWaylandDesktop::cleanup() {
    stopPortal();
    stopKWin();
    state.reset();
    ui.reset();
    qunsetenv("TMPDIR");
    temp.reset();
}

// Lists the files in <temp>/morvale-draw-<effective uid> whose names start with prefix. If that
// folder was never made, the list is empty.
QStringList TestWaylandDesktop::leftovers(const QString& prefix) const {
    return QDir(temp->filePath(QStringLiteral("morvale-draw-%1").arg(geteuid())))
        .entryList({prefix + u'*'}, QDir::Files);
}

// A separately named connection, so the well-known name can later be dropped by disconnecting it.
// The portal object is created even if a step fails, so stopPortal can still tidy up. The method
// returns false if connecting, registering the object or claiming the name fails.
bool TestWaylandDesktop::startPortal() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    portal = std::make_unique<TestPortal>(bus, temp->path());
    return bus.isConnected() &&
           bus.registerObject(portalPath, portal.get(), QDBusConnection::ExportAllSlots) &&
           bus.registerService(portalService);
}

// Does nothing if no portal was started. Otherwise it undoes startPortal in reverse order and
// frees the object before the connection is closed.
void TestWaylandDesktop::stopPortal() {
    if (!portal) {
        return;
    }
    // Looks up the existing connection named in startPortal; it does not open a new one.
    QDBusConnection bus(QStringLiteral("portal"));
    bus.unregisterService(portalService);
    bus.unregisterObject(portalPath);
    portal.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

// The same pattern as startPortal, under KWin's screenshot name and path.
bool TestWaylandDesktop::startKWin() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kwin"));
    kwin = std::make_unique<TestKWin>();
    return bus.isConnected() &&
           bus.registerObject(QStringLiteral("/org/kde/KWin/ScreenShot2"), kwin.get(),
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.kde.KWin.ScreenShot2"));
}

void TestWaylandDesktop::stopKWin() {
    if (!kwin) {
        return;
    }
    QDBusConnection bus(QStringLiteral("kwin"));
    bus.unregisterService(QStringLiteral("org.kde.KWin.ScreenShot2"));
    bus.unregisterObject(QStringLiteral("/org/kde/KWin/ScreenShot2"));
    kwin.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin"));
}

// The socket is passed explicitly because nothing here sets SWAYSOCK for swaymsg to find.
ToolRun TestWaylandDesktop::swaymsg(const QStringList& arguments) const {
    return runTool(QStringLiteral("swaymsg"),
                   QStringList{QStringLiteral("-s"), swaySocket} + arguments);
}

QProcessEnvironment TestWaylandDesktop::editorEnvironment() const {
    QProcessEnvironment environment = config.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return environment;
}

namespace {

// The pictures the compositor shows, as grim takes them (`geometry` as
// slurp prints it, or the whole layout).
PngPicture screenShot(const QString& geometry = {}) {
    QStringList arguments;
    if (!geometry.isEmpty()) {
        arguments << QStringLiteral("-g") << geometry;
    }
    arguments << QStringLiteral("-");
    return readPngWithLibpng(runTool(QStringLiteral("grim"), arguments).output);
}

// An empty result means the pictures are equal. Only the first three bytes of each pixel are
// compared, and the first difference in row order is reported.
QString pictureDifference(const PngPicture& a, const PngPicture& b) {
    if (!a.ok || !b.ok) {
        return QStringLiteral("a picture could not be read");
    }
    if (a.width != b.width || a.height != b.height) {
        return QStringLiteral("%1x%2 against %3x%4")
            .arg(a.width)
            .arg(a.height)
            .arg(b.width)
            .arg(b.height);
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) {
                return QStringLiteral("differs first at %1,%2").arg(x).arg(y);
            }
        }
    }
    return {};
}

// The area is first clipped to the picture. Whole rows of that width are then copied, and the
// other fields of picture, such as channels, are kept.
PngPicture cropOf(const PngPicture& picture, QRect area) {
    PngPicture part = picture;
    area &= QRect(0, 0, picture.width, picture.height);
    part.width = area.width();
    part.height = area.height();
    part.pixels.clear();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* row = picture.at(area.left(), y);
        part.pixels.insert(part.pixels.end(), row, row + area.width() * picture.channels);
    }
    return part;
}

// The bounding box of the pixels of exactly `colour`.
QRect boxOf(const PngPicture& picture, QRgb colour) {
    QRect box;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (p[0] == qRed(colour) && p[1] == qGreen(colour) && p[2] == qBlue(colour)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Asks the running editor for its state over D-Bus. Callers poll its "canvas" entry, which is
// invalid until a document is loaded.
QVariantMap editorState(const NativeEditor& editor) {
    const QDBusMessage reply = callEditor(editor.ownName(), QStringLiteral("GetState"));
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

// Makes the editor save to path and then reads that file back. If the call gets no normal reply, a
// default picture is returned.
PngPicture savedBy(const NativeEditor& editor, const QString& path) {
    const QDBusMessage reply = callEditor(editor.ownName(), QStringLiteral("SaveAs"), {path});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return readPngWithLibpng(readFileBytes(path));
}

} // namespace

// The 1200 x 900 noise picture is larger than the 800 x 600 screen.
std::unique_ptr<NativeEditor> TestWaylandDesktop::showPattern() {
    const QString file = temp->filePath(QStringLiteral("pattern.png"));
    writeFileBytes(file, pngOf(noiseRaster(1200, 900, 3, 77)));
    auto editor = std::make_unique<NativeEditor>(QStringList{file}, editorEnvironment());
    // Returned as it is if the editor never appears on the bus. The caller's own comparisons then
    // fail.
    if (!editor->waitForBus()) {
        return editor;
    }
    // Shown once two shots a moment apart agree and are not one colour.
    PngPicture previous;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QTest::qWait(300);
        PngPicture shot = screenShot();
        // The first shot passes this check only if it matches the previous, still-default picture.
        // The bounding-box test rejects a shot in which the top-left pixel's colour spans the
        // whole screen. After 20 s the loop gives up without failing.
        if (shot.ok &&
            boxOf(shot, qRgb(shot.at(0, 0)[0], shot.at(0, 0)[1], shot.at(0, 0)[2])) !=
                QRect(0, 0, shot.width, shot.height) &&
            pictureDifference(shot, previous).isEmpty()) {
            break;
        }
        previous = std::move(shot);
    }
    return editor;
}

void TestWaylandDesktop::copyIsReadFromOutsideAndOutlivesTheEditor() {
    // expected is the base picture with the objects drawn on top: what the clipboard should hold.
    state->baseImage = noiseRaster(90, 70, 3, 12);
    state->objects = {std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(5, 5),
                                                   QPointF(60, 50), palette::blue, 4.0)};
    Raster expected = state->baseImage->detachedCopy();
    rasterizeObjects(expected, state->objects);

    // Copying leaves no temporary file behind, as the empty leftovers list shows.
    QCoro::waitFor(state->copyToClipboard());
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("Copied to clipboard")});
    QVERIFY(leftovers(QStringLiteral("morvale_clipboard_")).isEmpty());

    // wl-paste runs as an outside process, so the offered types are those other programs see.
    const ToolRun types = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    QVERIFY2(types.output.split('\n').contains("image/png"), types.output.constData());
    // state is destroyed before the read, so the picture must still be served after its owner is
    // gone.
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
    // An invalid size leaves the editor with no base image at all.
    if (canvas.isValid()) {
        state->baseImage = Raster(canvas.width(), canvas.height(), 3);
    }
    const Raster source = noiseRaster(100, 50, 3, 6);
    QByteArray data = pngOf(source);
    // The same pixels are turned into BMP bytes written into data. data is cleared first because
    // the buffer writes into it.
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
    // wl-copy takes the data on standard input and offers it under the given type.
    QCOMPARE(runTool(QStringLiteral("wl-copy"), {QStringLiteral("--type"), type}, data).exitCode,
             0);

    QCoro::waitFor(state->pasteFromClipboard());

    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
    QVERIFY(leftovers(QStringLiteral("morvale_paste_")).isEmpty());
    // Into an empty editor the paste becomes the document itself: no undo entry and no unsaved
    // change.
    if (!canvas.isValid()) {
        QVERIFY(samePixels(*state->baseImage, source));
        QVERIFY(state->undoStack.empty());
        QVERIFY(!state->unsavedChanges);
        return;
    }
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(state->objects.front()->text, QStringLiteral("Pasted Image"));
    // 450,475 is where a 100 x 50 picture is centred on a 1000 x 1000 canvas without enlarging.
    QCOMPARE(state->objects.front()->start, start);
    QVERIFY(pngShows(readPngWithLibpng(*state->objects.front()->imageBytes), source));
}

void TestWaylandDesktop::textIsNoImage() {
    state->baseImage = Raster(100, 100, 3);
    // Given as an argument, the words are offered as text only, with no image type.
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
    // With no screen copy announced, the capture must go through the portal served above.
    state->desktop = makeWaylandDesktop(noScreencopy);
    QCoro::waitFor(state->takeScreenshot());

    // A capture through takeScreenshot asks the portal for an interactive shot.
    QCOMPARE(portal->lastOptions.value(QStringLiteral("interactive")).toBool(), true);
    QVERIFY(ui->notifications.isEmpty());
    // A cancelled portal answer changes nothing and shows no notification.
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

void TestWaylandDesktop::escapeInSlurpCancelsTheRegion() {
    state->baseImage = Raster(100, 100, 3);
    // done is set when the capture task finishes, so the test can keep acting while the capture
    // still waits.
    auto done = std::make_shared<bool>(false);
    markWhenDone(state->takeScreenshot(), done);
    // On wlroots slurp asks for the region; Escape there is the user giving
    // up, which changes nothing and says nothing.
    QTRY_COMPARE_WITH_TIMEOUT(childrenNamed(QStringLiteral("slurp")), 1, 30000);
    // The capture must still be waiting on slurp at this point.
    QVERIFY(!*done);
    // wtype waits 1500 ms before pressing Escape, giving slurp time to take the keyboard.
    QCOMPARE(runTool(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("1500"),
                                               QStringLiteral("-k"), QStringLiteral("Escape")})
                 .exitCode,
             0);
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);
    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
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
    // The portal row hides screen copy so the capture uses the portal. The grim row keeps the
    // default desktop, which on sway uses grim.
    if (portalAnswers) {
        QVERIFY(startPortal());
        portal->answer = 0;
        state->desktop = makeWaylandDesktop(noScreencopy);
    }
    const EditorScreenState::CaptureOutcome outcome = QCoro::waitFor(state->capture(true));
    QCOMPARE(outcome, EditorScreenState::CaptureOutcome::captured);
    QVERIFY(ui->notifications.isEmpty());
    // No region was asked for, so slurp never ran.
    QCOMPARE(childrenNamed(QStringLiteral("slurp")), 0);
    QVERIFY(state->baseImage);
    if (portalAnswers) {
        // The whole-screen request asks the portal for a non-interactive shot. The result has the
        // output's 800 x 600.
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
    // A base image is set so that copying has something to copy.
    state->baseImage = Raster(10, 10, 3);
    {
        // Within this block PATH finds none of the tools; it is restored when the block ends.
        const PathOverride nothing;
        // 0 copies, 1 pastes, and anything else takes a screenshot, matching the rows' command
        // column.
        QCoro::waitFor(command == 0   ? state->copyToClipboard()
                       : command == 1 ? state->pasteFromClipboard()
                                      : state->takeScreenshot());
    }
    QCOMPARE(ui->notifications, QStringList{message});
    // The "morvale_" prefix covers the temporary files of all three commands.
    QVERIFY(leftovers(QStringLiteral("morvale_")).isEmpty());
}

void TestWaylandDesktop::editorProgramPastesAndCopiesOnSway() {
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty()) {
        QSKIP("wtype is not installed");
    }
    const Raster pasted = noiseRaster(60, 40, 3, 32);

    // Here the whole editor program runs as a separate process, driven by keystrokes.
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
    // MORVALE_BIN_DIR is supplied at build time and names the folder holding the editor binary.
    native.start(QStringLiteral(MORVALE_BIN_DIR "/morvale_native"), QStringList{});
    QVERIFY(native.waitForStarted());
    // Stops the editor if the test leaves early. It is dismissed below, where a normal exit is
    // checked instead.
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
    // The picture is put on the clipboard from outside before the keystrokes arrive.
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
    // Polls for up to 10 s until the clipboard's PNG equals the pasted picture. The last
    // difference is kept for the failure message.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (difference = pngDifference(
             readPngWithLibpng(runTool(QStringLiteral("wl-paste"),
                                       {QStringLiteral("--type"), QStringLiteral("image/png")})
                                   .output),
             expected))
            .isEmpty(),
        qPrintable(difference), 10000);

    // The editor must exit within 10 s on its own. The clipboard must still hold the picture
    // afterwards.
    stop.dismiss();
    native.terminate();
    QVERIFY(native.waitForFinished(10000));
    const ToolRun after = runTool(QStringLiteral("wl-paste"),
                                  {QStringLiteral("--type"), QStringLiteral("image/png")});
    QVERIFY(pngShows(readPngWithLibpng(after.output), expected));
}

void TestWaylandDesktop::refusalsAreNamed_data() {
    QTest::addColumn<bool>("wholeScreen");
    QTest::addColumn<int>("portalAnswer"); // -1: no portal on the bus
    QTest::addColumn<bool>("kwinRefuses"); // KWin on the bus, refusing
    QTest::addColumn<QString>("message");
    // The portal's response code 2 is named in the message.
    const QString refused = QStringLiteral("the screenshot portal refused (response 2)");
    // Ends in ": " because the bus's own error text follows it, which is why the test checks only
    // the start of the message.
    const QString noPortal = QStringLiteral("the screenshot portal is not available: ");
    const QString kwinRefused =
        QStringLiteral("KWin refused the screenshot: The process is not authorized to take a "
                       "screenshot; ");
    QTest::newRow("portal refuses the whole screen") << true << 2 << false << refused;
    QTest::newRow("portal refuses a region") << false << 2 << false << refused;
    QTest::newRow("nothing answers") << true << -1 << false << noPortal;
    // KWin is tried first and its failure is written before the portal's. The two are joined by ";
    // ".
    QTest::newRow("KWin refuses, no portal") << true << -1 << true << kwinRefused + noPortal;
    QTest::newRow("KWin and the portal refuse") << true << 2 << true << kwinRefused + refused;
}

void TestWaylandDesktop::refusalsAreNamed() {
    QFETCH(bool, wholeScreen);
    QFETCH(int, portalAnswer);
    QFETCH(bool, kwinRefuses);
    QFETCH(QString, message);
    if (portalAnswer >= 0) {
        QVERIFY(startPortal());
        portal->answer = uint(portalAnswer);
    }
    if (kwinRefuses) {
        QVERIFY(startKWin());
        kwin->refuse = true;
    }
    state->desktop = makeWaylandDesktop(noScreencopy);
    // With screen copy hidden, capture(true) reaches KWin when it is there and the portal;
    // capture(false) is a region capture.
    const EditorScreenState::CaptureOutcome outcome = QCoro::waitFor(state->capture(wholeScreen));

    QCOMPARE(outcome, EditorScreenState::CaptureOutcome::failed);
    QCOMPARE(ui->notifications.size(), 1);
    const QString shown = ui->notifications.front();
    QVERIFY2(shown.startsWith(QStringLiteral("Screenshot failed: ") + message), qPrintable(shown));
    // The shown message is also what stays recorded as the last capture failure.
    QCOMPARE(state->lastCaptureFailure, shown);
    QVERIFY(!state->baseImage);
    QVERIFY(leftovers(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestWaylandDesktop::kwinGivesTheWholeDesktop() {
    QVERIFY(startKWin());
    // Larger than a pipe holds, in a format KWin uses.
    kwin->picture =
        noiseRaster(300, 200, 4, 21).image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The portal would give another picture: KWin comes first.
    QVERIFY(startPortal());
    portal->answer = 0;
    state->desktop = makeWaylandDesktop(noScreencopy);
    const EditorScreenState::CaptureOutcome outcome = QCoro::waitFor(state->capture(true));

    QCOMPARE(outcome, EditorScreenState::CaptureOutcome::captured);
    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
    // An empty lastOptions shows that the portal was never called.
    QVERIFY(portal->lastOptions.isEmpty());
    QVERIFY(state->baseImage);
    // Both sides are converted to RGB32, so the premultiplied format of the source does not affect
    // the comparison.
    QCOMPARE(state->baseImage->image().convertToFormat(QImage::Format_RGB32),
             kwin->picture.convertToFormat(QImage::Format_RGB32));
    QVERIFY(leftovers(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestWaylandDesktop::editorCapturesTheWholeScreenAtStart() {
    // The pattern window keeps the screen from being one colour. The expected shot is taken before
    // the capturing editor starts.
    const std::unique_ptr<NativeEditor> pattern = showPattern();
    const PngPicture expected = screenShot();
    QVERIFY(expected.ok);

    NativeEditor editor({QStringLiteral("--capture"), QStringLiteral("--full")},
                        editorEnvironment());
    QVERIFY(editor.waitForBus());
    // Polls up to 15 s for the capture to become the editor's canvas. The canvas is then checked
    // to be the output's 800x600.
    QTRY_VERIFY_WITH_TIMEOUT(editorState(editor).value(QStringLiteral("canvas")).isValid(), 15000);
    QCOMPARE(editorState(editor).value(QStringLiteral("canvas")).toString(),
             QStringLiteral("800x600"));
    const PngPicture saved = savedBy(editor, temp->filePath(QStringLiteral("full.png")));
    const QString difference = pictureDifference(saved, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestWaylandDesktop::editorCapturesARegionDraggedWithThePointer() {
    const std::unique_ptr<NativeEditor> pattern = showPattern();
    const PngPicture before = screenShot();
    QVERIFY(before.ok);

    // A region capture: the editor shows its own selection window, which sway lists under this
    // title.
    NativeEditor editor({QStringLiteral("--capture")}, editorEnvironment());
    // The editor's own selection, full screen over the frozen screen.
    QTRY_VERIFY_WITH_TIMEOUT(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})
                                 .output.contains("morvale-draw capture"),
                             15000);
    // Drawn once the compositor shows it.
    QTest::qWait(500);
    // The arguments give the screen size 800 x 600, then a drag from 200,150 to 500,350, a span of
    // 300 x 200.
    const ToolRun dragged =
        runTool(QStringLiteral(MORVALE_VIRTUAL_POINTER),
                {QStringLiteral("800"), QStringLiteral("600"), QStringLiteral("drag"),
                 QStringLiteral("200"), QStringLiteral("150"), QStringLiteral("500"),
                 QStringLiteral("350")});
    QVERIFY2(dragged.exitCode == 0, dragged.errorOutput.constData());
    // Return, after a 1500 ms wait, confirms the dragged selection.
    QCOMPARE(runTool(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("1500"),
                                               QStringLiteral("-k"), QStringLiteral("Return")})
                 .exitCode,
             0);

    QVERIFY(editor.waitForBus());
    QTRY_VERIFY_WITH_TIMEOUT(editorState(editor).value(QStringLiteral("canvas")).isValid(), 15000);
    const QStringList size =
        editorState(editor).value(QStringLiteral("canvas")).toString().split(u'x');
    QCOMPARE(size.size(), 2);
    // The drag covered 300 by 200 pixels; a selection may count both ends.
    QVERIFY2(qAbs(size[0].toInt() - 300) <= 1 && qAbs(size[1].toInt() - 200) <= 1,
             qPrintable(size.join(u'x')));
    // The screen's pixels as they were, not the overlay's dimming.
    const PngPicture expected = cropOf(before, QRect(200, 150, size[0].toInt(), size[1].toInt()));
    const PngPicture saved = savedBy(editor, temp->filePath(QStringLiteral("region.png")));
    const QString difference = pictureDifference(saved, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestWaylandDesktop::oneShotCaptureWritesTheScreen() {
    const std::unique_ptr<NativeEditor> pattern = showPattern();
    const PngPicture expected = screenShot();
    const QString file = temp->filePath(QStringLiteral("one-shot.png"));
    // With --output the editor writes the capture to the file and exits. The run is allowed up to
    // 30 s.
    const NativeRun run = runNative(
        {QStringLiteral("--capture"), QStringLiteral("--full"), QStringLiteral("--output"), file},
        editorEnvironment(), {}, 30000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QString difference = pictureDifference(readPngWithLibpng(readFileBytes(file)), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

namespace {

// A folder for PATH holding the real `tools`, and for "name:complaint" a
// stand-in that fails the way the real tool does where it cannot run
// (slurp on a compositor without layer shell, such as cage; grim on one
// without screen copy, such as KWin or GNOME Shell).
void fillToolFolder(const QString& folder, const QStringList& tools) {
    // For "name:message", the tool named before the colon becomes a script that prints the message
    // on standard error and exits 1. For example, "slurp:compositor doesn't ..." makes a failing
    // slurp. Any other entry becomes a link to the real tool. An empty list leaves the folder
    // empty.
    for (const QString& tool : tools) {
        if (tool.contains(u':')) {
            const QString path = folder + u'/' + tool.section(u':', 0, 0);
            writeFileBytes(path, "#!/bin/sh\necho \"" + tool.section(u':', 1).toUtf8() +
                                     "\" >&2\nexit 1\n");
            // The script is readable and executable by its owner only.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        } else {
            QFile::link(QStandardPaths::findExecutable(tool), folder + u'/' + tool);
        }
    }
}

const QString noLayerShell =
    QStringLiteral("compositor doesn't support wlr-layer-shell-unstable-v1");
const QString noScreenCopy =
    QStringLiteral("compositor doesn't support wlr-screencopy-unstable-v1");

} // namespace

void TestWaylandDesktop::slurpFailuresAreNamed_data() {
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QString>("message");
    // Only grim is in the folder, so slurp is missing.
    QTest::newRow("no slurp") << QStringList{QStringLiteral("grim")}
                              << QStringLiteral("slurp is not installed (apt install slurp)");
    // slurp is found but fails, and its own error text is passed on after "slurp: ".
    QTest::newRow("slurp cannot run")
        << QStringList{QStringLiteral("grim"), QStringLiteral("slurp:") + noLayerShell}
        << QStringLiteral("slurp: ") + noLayerShell;
}

void TestWaylandDesktop::slurpFailuresAreNamed() {
    QFETCH(QStringList, tools);
    QFETCH(QString, message);
    QTemporaryDir bin;
    fillToolFolder(bin.path(), tools);
    EditorScreenState::CaptureOutcome outcome;
    {
        // Within this block PATH is only this folder. The region capture needs slurp.
        const PathOverride only(bin.path());
        outcome = QCoro::waitFor(state->capture(false));
    }
    QCOMPARE(outcome, EditorScreenState::CaptureOutcome::failed);
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("Screenshot failed: ") + message});
    QVERIFY(leftovers(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestWaylandDesktop::editorCaptureFailuresSayWhy_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("tools"); // what PATH holds
    QTest::addColumn<QString>("message");
    // Starts with "; " because it follows the grim failure in the same message.
    const QString noPortal = QStringLiteral("; the screenshot portal is not available: ");
    const QStringList full{QStringLiteral("--capture"), QStringLiteral("--full")};
    const QStringList region{QStringLiteral("--capture")};
    QTest::newRow("whole screen without grim")
        << full << QStringList()
        << QStringLiteral("Screenshot failed: grim is not installed (apt install grim)") + noPortal;
    QTest::newRow("region without grim")
        << region << QStringList()
        << QStringLiteral("Screenshot failed: grim is not installed (apt install grim)") + noPortal;
    QTest::newRow("grim cannot copy the screen")
        << region << QStringList{QStringLiteral("grim:") + noScreenCopy}
        << QStringLiteral("Screenshot failed: grim: ") + noScreenCopy + noPortal;
}

void TestWaylandDesktop::editorCaptureFailuresSayWhy() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, tools);
    QFETCH(QString, message);
    QTemporaryDir bin;
    fillToolFolder(bin.path(), tools);
    QProcessEnvironment environment = editorEnvironment();
    // PATH is replaced outright, so the editor finds only what the folder holds.
    environment.insert(QStringLiteral("PATH"), bin.path());
    const NativeRun run = runNative(arguments, environment, {}, 30000);
    QVERIFY(run.finished);
    // A failed capture at start-up makes the editor exit with code 1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Said once, though the desktop's own tool was tried after the frozen
    // screens.
    QCOMPARE(run.err.count(QStringLiteral("Screenshot failed")), 1);
    // The failed editor left no window behind in sway's tree.
    QVERIFY(!swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})
                 .output.contains("morvale-draw"));
}

void TestWaylandDesktop::firstFitUsesTheCompositorsSize_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("beside"); // another window takes half the screen
    // Larger than the window the compositor gives, though not than the
    // 1280 x 800 the window first asks for.
    QTest::newRow("fitted") << 1 << QSize(1100, 700) << false;
    // At 100 %, in the middle of a window half the size it asked for.
    QTest::newRow("scale 2") << 2 << QSize(100, 100) << false;
    // Tiled beside a window already there, after its first frame.
    QTest::newRow("beside another window") << 1 << QSize(500, 300) << true;
}

void TestWaylandDesktop::firstFitUsesTheCompositorsSize() {
    QFETCH(int, scale);
    QFETCH(QSize, picture);
    QFETCH(bool, beside);
    // The output becomes 1200 x 800 at the row's scale. The guard puts back 800 x 600 at scale 1
    // for later tests, even if this one fails.
    swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("resolution"),
             QStringLiteral("1200x800"), QStringLiteral("scale"), QString::number(scale)});
    auto restore = qScopeGuard([this] {
        swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-1"),
                 QStringLiteral("resolution"), QStringLiteral("800x600"), QStringLiteral("scale"),
                 QStringLiteral("1")});
    });
    std::unique_ptr<NativeEditor> other;
    if (beside) {
        // A grey 300 x 300 picture opened in a first editor. The test waits until that grey is on
        // the screen.
        QImage grey(QSize(300, 300), QImage::Format_RGB888);
        grey.fill(qRgb(90, 90, 90));
        const QString file = temp->filePath(QStringLiteral("grey.png"));
        QVERIFY(grey.save(file));
        other = std::make_unique<NativeEditor>(QStringList{file}, editorEnvironment());
        QVERIFY(other->waitForBus());
        QTRY_VERIFY_WITH_TIMEOUT(!boxOf(screenShot(), qRgb(90, 90, 90)).isEmpty(), 15000);
    }
    const QRgb red = qRgb(230, 20, 30);
    // A solid colour, so the picture's box on the screen can be found exactly with boxOf.
    QImage solid(picture, QImage::Format_RGB888);
    solid.fill(red);
    const QString file = temp->filePath(QStringLiteral("solid.png"));
    QVERIFY(solid.save(file));
    NativeEditor editor({file}, editorEnvironment());
    QVERIFY(editor.waitForBus());
    // The picture shows once two shots a moment apart agree.
    QRect box;
    QRect previous;
    PngPicture shot;
    QDeadlineTimer deadline(20000);
    // Waits up to 20 s for the red box to be found at the same place in two consecutive shots.
    while (!deadline.hasExpired()) {
        QTest::qWait(300);
        shot = screenShot();
        box = boxOf(shot, red);
        if (!box.isEmpty() && box == previous) {
            break;
        }
        previous = box;
    }
    QVERIFY2(!box.isEmpty(), "the picture is not on the screen");
    // The shot is 1200x800 at both scales.
    QCOMPARE(QSize(shot.width, shot.height), QSize(1200, 800));
    // Whole: not cut by the screen's edges, its shape kept.
    QVERIFY2(box.left() > 0 && box.top() > 0 && box.right() < shot.width - 1 &&
                 box.bottom() < shot.height - 1,
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())));
    // The shape must match within 2 %. For example, 1100 x 700 gives 1.571, so a shown ratio
    // outside about 1.540 to 1.603 fails.
    const double shown = double(box.width()) / box.height();
    const double wanted = double(picture.width()) / picture.height();
    QVERIFY2(std::abs(shown - wanted) < 0.02 * wanted,
             qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
    if (scale == 2) {
        // 100 %: each picture pixel is two by two on the screen.
        QCOMPARE(box.size(), picture * 2);
    } else {
        // At scale 1, every row expects the picture to be shown smaller than its own size.
        QVERIFY(box.width() < picture.width());
    }
    if (beside) {
        // In the right half, which the new window was given.
        QVERIFY(box.left() > shot.width / 2);
    }
}

QTEST_MAIN(TestWaylandDesktop)
#include "test_wayland_desktop.moc"
