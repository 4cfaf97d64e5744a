// Capture from the command line and from the capture button, with the real
// maim on the X server: the region is dragged out with xdotool.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "support/native_editor.h"
#include "support/png_reader.h"
#include "support/x11_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QSettings>
#include <QTest>
#include <csignal>
#include <xcb/xcb.h>

namespace {

// Waits until the server has handled everything sent so far.
void roundTrip(xcb_connection_t* connection) {
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Whether someone (maim's region selection) holds both the pointer and the
// keyboard. Tries grabs of its own and lets go at once; the selection retries
// its own grabs.
bool selectionGrabbed() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_grab_pointer_reply_t* pointer = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 0, root, XCB_EVENT_MASK_NO_EVENT, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    xcb_grab_keyboard_reply_t* keyboard =
        xcb_grab_keyboard_reply(connection,
                                xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    const bool grabbed = pointer && pointer->status == XCB_GRAB_STATUS_ALREADY_GRABBED &&
                         keyboard && keyboard->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    }
    if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    }
    free(pointer);
    free(keyboard);
    roundTrip(connection);
    xcb_disconnect(connection);
    return grabbed;
}

// Watches the root window for top-level windows being mapped (override-
// redirect ones, such as the selection's own frame, do not count).
class MapWatch {
public:
    MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        roundTrip(connection_);
    }
    ~MapWatch() { xcb_disconnect(connection_); }

    int mappedSinceStart() {
        roundTrip(connection_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!map->override_redirect) {
                    ++mapped_;
                }
            }
            free(event);
        }
        return mapped_;
    }

private:
    xcb_connection_t* connection_;
    int mapped_ = 0;
};

bool waitForSelection(QProcess& process, int timeoutMs = 20000) {
    return QTest::qWaitFor(
               [&] { return process.state() != QProcess::Running || selectionGrabbed(); },
               timeoutMs) &&
           process.state() == QProcess::Running;
}

void drag(QPoint from, QPoint to) {
    auto xdotool = [](QStringList arguments) { x11::run(QStringLiteral("xdotool"), arguments); };
    auto moveTo = [&](QPoint at) {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    };
    moveTo(from);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // The selection starts where the pointer first moves with the button down.
    moveTo(from + QPoint(1, 1));
    moveTo(from);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        moveTo(at);
        QTest::qWait(30);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Held for a moment: the selection reads the keyboard's state between the
// frames it draws, and a quick press and release can fall between two.
void pressEscape() {
    x11::run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Escape")});
    QTest::qWait(300);
    x11::run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
}

QVariantMap stateOf(const QString& service) {
    const QDBusMessage reply = callEditor(service, QStringLiteral("GetState"));
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

} // namespace

// A picture on the screen to capture: red on the left, blue on the right,
// with the boundary at screen x = 200.
class Target : public QWidget {
public:
    Target() {
        setWindowFlag(Qt::FramelessWindowHint);
        setWindowFlag(Qt::X11BypassWindowManagerHint);
        setGeometry(100, 100, 300, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(0, 0, 100, 200, QColor(220, 0, 0));
        painter.fillRect(100, 0, 200, 200, QColor(0, 0, 220));
    }
};

class TestCaptureStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aDraggedRegionOpensInTheEditor();
    void escapeEndsWithNothingShown();
    void aSignalDuringTheSelectionLeavesNoFile_data();
    void aSignalDuringTheSelectionLeavesNoFile();
    void delayWaitsBeforeTheSelection();
    void fullTakesTheWholeScreenAndCopies();
    void theCaptureButtonHidesTheWindow();
    void theCopyOptionCopiesEveryCapture();

private:
    Target target_;
    PrivateConfig config_;
};

void TestCaptureStart::initTestCase() {
    target_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target_));
    QTest::qWait(200);
}

void TestCaptureStart::aDraggedRegionOpensInTheEditor() {
    MapWatch maps;
    NativeEditor editor({QStringLiteral("--capture")}, config_.environment());
    QVERIFY(waitForSelection(editor.process()));
    // No window of the editor while the user picks the region.
    QCOMPARE(maps.mappedSinceStart(), 0);
    drag(QPoint(150, 120), QPoint(250, 170));
    x11::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});

    const QString windowId = x11::findWindow(QStringLiteral("morvale-draw"));
    QVERIFY2(!windowId.isEmpty(), "the editor's window did not appear");
    QVERIFY(editor.waitForBus());
    const QStringList size =
        stateOf(editor.ownName()).value(QStringLiteral("canvas")).toString().split(u'x');
    QCOMPARE(size.size(), 2);
    // The drag covered 100 by 50 pixels; the selection may count both ends.
    QVERIFY2(qAbs(size[0].toInt() - 100) <= 1 && qAbs(size[1].toInt() - 50) <= 1,
             qPrintable(size.join(u'x')));
    // A capture has no file yet: it counts as unsaved work until it is kept.
    QCOMPARE(stateOf(editor.ownName()).value(QStringLiteral("unsaved_changes")).toBool(), true);

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("capture.png"));
    QCOMPARE(callEditor(editor.ownName(), QStringLiteral("SaveAs"), {saved}).type(),
             QDBusMessage::ReplyMessage);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const PngPicture picture = readPngWithLibpng(file.readAll());
    QVERIFY(picture.ok);
    // Red left of screen x 200, blue right of it: the region as dragged.
    const std::uint8_t* left = picture.at(10, picture.height / 2);
    const std::uint8_t* right = picture.at(picture.width - 10, picture.height / 2);
    QCOMPARE(int(left[0]), 220);
    QCOMPARE(int(left[2]), 0);
    QCOMPARE(int(right[0]), 0);
    QCOMPARE(int(right[2]), 220);
}

void TestCaptureStart::escapeEndsWithNothingShown() {
    MapWatch maps;
    NativeEditor editor({QStringLiteral("--capture")}, config_.environment());
    QVERIFY(waitForSelection(editor.process()));
    pressEscape();
    QVERIFY(
        QTest::qWaitFor([&] { return editor.process().state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(editor.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.process().exitCode(), 0);
    QCOMPARE(maps.mappedSinceStart(), 0);
}

void TestCaptureStart::aSignalDuringTheSelectionLeavesNoFile_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The selection runs over the frozen screens in memory, without a file; a
// logout, Ctrl+C or kill while the user picks the region quits cleanly and
// leaves none behind.
void TestCaptureStart::aSignalDuringTheSelectionLeavesNoFile() {
    QFETCH(int, signalNumber);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = config_.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    NativeEditor editor({QStringLiteral("--capture")}, environment);
    QVERIFY(waitForSelection(editor.process()));
    const QDir folder(runtime.filePath(QStringLiteral("morvale-draw")));
    QCOMPARE(folder.entryList(QDir::Files), QStringList());

    QCOMPARE(::kill(pid_t(editor.pid()), signalNumber), 0);
    QVERIFY(
        QTest::qWaitFor([&] { return editor.process().state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(editor.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.process().exitCode(), 128 + signalNumber);
    QCOMPARE(folder.entryList(QDir::Files), QStringList());
    // The selection went with it.
    QVERIFY(QTest::qWaitFor([] { return !selectionGrabbed(); }, 10000));
}

void TestCaptureStart::delayWaitsBeforeTheSelection() {
    QElapsedTimer clock;
    clock.start();
    NativeEditor editor(
        {QStringLiteral("--capture"), QStringLiteral("--delay"), QStringLiteral("1")},
        config_.environment());
    QVERIFY(waitForSelection(editor.process()));
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    pressEscape();
    QVERIFY(
        QTest::qWaitFor([&] { return editor.process().state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(editor.process().exitCode(), 0);
}

void TestCaptureStart::fullTakesTheWholeScreenAndCopies() {
    NativeEditor editor(
        {QStringLiteral("--capture"), QStringLiteral("--full"), QStringLiteral("--copy")},
        config_.environment());
    QVERIFY(editor.waitForBus());
    QVERIFY(!x11::findWindow(QStringLiteral("morvale-draw")).isEmpty());
    QTRY_COMPARE(stateOf(editor.ownName()).value(QStringLiteral("canvas")).toString(),
                 QStringLiteral("1920x1080"));
    // The picture is on the clipboard as PNG, as another program sees it.
    QTRY_VERIFY_WITH_TIMEOUT(
        x11::run(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                  QStringLiteral("-t"), QStringLiteral("TARGETS")})
            .contains(QStringLiteral("image/png")),
        10000);
    QProcess clip;
    clip.start(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                QStringLiteral("-t"), QStringLiteral("image/png")});
    QVERIFY(clip.waitForFinished(10000));
    const PngPicture copied = readPngWithLibpng(clip.readAllStandardOutput());
    QVERIFY(copied.ok);
    QCOMPARE(copied.width, 1920);
    QCOMPARE(copied.height, 1080);
}

void TestCaptureStart::theCaptureButtonHidesTheWindow() {
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.setGeometry(500, 300, 900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* button = window.findChild<QWidget*>(QStringLiteral("screenshotButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Off the screen for the whole selection.
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(QTest::qWaitFor([] { return selectionGrabbed(); }, 20000));
    QVERIFY(x11::run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^morvale-draw$")})
                .isEmpty());
    drag(QPoint(150, 120), QPoint(250, 170));
    x11::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    // Back with the picture.
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    QTRY_VERIFY(state.baseImage.has_value());
    QVERIFY(qAbs(state.baseImage->width() - 100) <= 1);

    // Escape brings it back as well, with the document as it was.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(QTest::qWaitFor([] { return selectionGrabbed(); }, 20000));
    pressEscape();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 20000);
    QCOMPARE(state.objects.size(), std::size_t(0));
}

void TestCaptureStart::theCopyOptionCopiesEveryCapture() {
    // Text on the clipboard first, so a picture there comes from this run.
    QProcess text;
    text.start(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    text.write("plain words");
    text.closeWriteChannel();
    QVERIFY(text.waitForFinished(10000));
    const QStringList targets{QStringLiteral("-selection"), QStringLiteral("clipboard"),
                              QStringLiteral("-o"), QStringLiteral("-t"),
                              QStringLiteral("TARGETS")};
    QTRY_VERIFY(!x11::run(QStringLiteral("xclip"), targets).contains(QStringLiteral("image/png")));

    QDir().mkpath(QFileInfo(config_.preferenceFile()).path());
    {
        QSettings store(config_.preferenceFile(), QSettings::IniFormat);
        store.setValue(QStringLiteral("sharing/copy_captures"), true);
    }
    NativeEditor editor({QStringLiteral("--capture"), QStringLiteral("--full")},
                        config_.environment());
    QVERIFY(editor.waitForBus());
    QTRY_VERIFY_WITH_TIMEOUT(
        x11::run(QStringLiteral("xclip"), targets).contains(QStringLiteral("image/png")), 10000);
    QSettings(config_.preferenceFile(), QSettings::IniFormat)
        .remove(QStringLiteral("sharing/copy_captures"));
}

QTEST_MAIN(TestCaptureStart)
#include "test_capture_start_x11.moc"
