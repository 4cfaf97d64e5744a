// The capture's own selection on the real X server with openbox managing
// the windows: the real morvale_native started as a user would, driven with
// xdotool, and the files it writes compared with the screen.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "support/native_editor.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"
#include "support/x11_session.h"

#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// Polled by OneShot::waitForSelection and by the Escape test to tell when the overlay is up and
// when it has gone.
bool selectionGrabbed() {
    return x11::inputGrabbed();
}

// The whole screen as the X server has it now.
QImage screenNow() {
    // A connection of its own to the display named by DISPLAY; only the first root screen is read.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The whole root window is read in Z pixmap format with every plane (~0u).
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            nullptr);
    QImage picture;
    if (reply) {
        // The QImage only wraps the reply's buffer, so copy() is needed before the reply is freed
        // below.
        picture = QImage(xcb_get_image_data(reply), screen->width_in_pixels,
                         screen->height_in_pixels, QImage::Format_RGB32)
                      .copy();
    }
    // Freeing a null reply does nothing, so a failed read just returns a null picture.
    free(reply);
    xcb_disconnect(connection);
    return picture;
}

void xdotool(const QStringList& arguments) {
    x11::run(QStringLiteral("xdotool"), arguments);
}

void moveTo(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    // The short waits after each xdotool call give the overlay time to handle one event before the
    // next arrives.
    QTest::qWait(20);
}

void key(const QString& name) {
    xdotool({QStringLiteral("key"), name});
    QTest::qWait(40);
}

void buttonDown() {
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(30);
}

void buttonUp() {
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(30);
}

// Press at `from`, move there in steps, release at `to`.
void dragOnScreen(QPoint from, QPoint to) {
    moveTo(from);
    buttonDown();
    // Four equal steps end exactly at `to`; from (150,120) to (350,270), the midpoint is
    // (250,195).
    for (int step = 1; step <= 4; ++step) {
        moveTo(from + (to - from) * step / 4);
    }
    buttonUp();
}

// Every pixel of `region` of `screen` in the PNG file at `path`.
bool fileShowsScreen(const QString& path, const QImage& screen, QRect region, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no file");
        return false;
    }
    const PngPicture picture = readPngWithLibpng(file.readAll());
    // The file must be exactly the region's size; a libpng read failure reports here too.
    if (!picture.ok || picture.width != region.width() || picture.height != region.height()) {
        *why = QStringLiteral("file is %1x%2, region %3x%4")
                   .arg(picture.width)
                   .arg(picture.height)
                   .arg(region.width())
                   .arg(region.height());
        return false;
    }
    for (int y = 0; y < region.height(); ++y) {
        for (int x = 0; x < region.width(); ++x) {
            const std::uint8_t* got = picture.at(x, y);
            const QRgb want = screen.pixel(region.x() + x, region.y() + y);
            // Only red, green and blue are compared, so any alpha in the file is ignored; the
            // screen is read at the region's offset, the file from its own origin.
            if (got[0] != qRed(want) || got[1] != qGreen(want) || got[2] != qBlue(want)) {
                *why = QStringLiteral("pixel %1,%2 differs").arg(x).arg(y);
                return false;
            }
        }
    }
    return true;
}

// A noise picture at a known place, beneath the selection.
class Pattern : public QWidget {
public:
    explicit Pattern(QRect place, quint32 seed)
        : picture_(noiseRaster(place.width(), place.height(), 3, seed).image()) {
        // Bypassing the window manager stops openbox from moving or framing it, so its pixels sit
        // exactly at `place`.
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(place);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

// A window openbox manages and decorates, for a click to pick.
class Plain : public QWidget {
public:
    // Unlike Pattern, it has a title and no bypass hint, so openbox places it and draws a frame
    // around it.
    Plain() {
        setWindowTitle(QStringLiteral("pick me"));
        setGeometry(1200, 500, 300, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(30, 160, 90)); }
};

} // namespace

// The program's capture to a file, run in the background while the test
// plays the user.
class OneShot {
public:
    OneShot(const QStringList& arguments, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        // --capture is always put in front of the caller's arguments.
        process_.start(nativeProgramPath, QStringList{QStringLiteral("--capture")} + arguments);
        process_.waitForStarted();
    }
    // Killing a still-running capture keeps a failed test from leaving an overlay that the next
    // test would find grabbed.
    ~OneShot() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // The overlay is up and holds the pointer and the keyboard.
    bool waitForSelection() {
        // The wait also stops as soon as the process exits, and success needs it still running, so
        // an early exit reports at once instead of after 20 s.
        const bool up =
            QTest::qWaitFor(
                [&] { return process_.state() != QProcess::Running || selectionGrabbed(); },
                20000) &&
            process_.state() == QProcess::Running;
        if (!up) {
            qWarning("the selection did not come up: status %d, %s", process_.exitCode(),
                     process_.readAllStandardError().constData());
        }
        return up;
    }
    // The exit status once it ends; -1 when it does not within 20 s.
    int finish() {
        if (!QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, 20000)) {
            return -1;
        }
        // A crash gives -1, the same as a timeout.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
};

class TestCaptureOverlay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void aSelectionWritesThoseScreenPixels_data();
    void aSelectionWritesThoseScreenPixels();
    void aClickPicksTheWindowUnderThePointer();
    void statusesOfACaptureToAFile_data();
    void statusesOfACaptureToAFile();
    void copyPutsTheFileOnTheClipboard();
    void lastRegionTakesThePreviousSelectionAgain();
    void twoMonitors_data();
    void twoMonitors();
    void escapeAlwaysBringsTheEditorBack();

private:
    QString shot(const QString& name) const;

    QProcess openbox_;
    // pattern_ covers x 100 to 739 and y 100 to 579; spanning_ covers x 800 to 1199, straddling x
    // = 960, where twoMonitors splits the screen.
    std::unique_ptr<Pattern> pattern_;
    std::unique_ptr<Pattern> spanning_;
    PrivateConfig config_;
    // The folder for the files the captures write.
    QTemporaryDir files_;
    QString shots_;
};

void TestCaptureOverlay::initTestCase() {
    QVERIFY(files_.isValid());
    // Screenshots taken during the selection, kept for a person to look at.
    shots_ = QDir::temp().filePath(QStringLiteral("morvale-capture-shots"));
    QDir().mkpath(shots_);
    // openbox must be up before Plain is shown, since aClickPicksTheWindowUnderThePointer waits
    // for its frame.
    openbox_.start(QStringLiteral("openbox"), {});
    QVERIFY2(openbox_.waitForStarted(), "openbox is not installed");
    QTest::qWait(500);
    pattern_ = std::make_unique<Pattern>(QRect(100, 100, 640, 480), 7);
    pattern_->show();
    spanning_ = std::make_unique<Pattern>(QRect(800, 200, 400, 300), 11);
    spanning_->show();
    QVERIFY(QTest::qWaitForWindowExposed(pattern_.get()));
    QVERIFY(QTest::qWaitForWindowExposed(spanning_.get()));
    QTest::qWait(200);
}

void TestCaptureOverlay::init() {
    // What the last test's windows covered is painted again before the
    // screen is read for comparison.
    QTest::qWait(300);
}

void TestCaptureOverlay::cleanupTestCase() {
    openbox_.terminate();
    openbox_.waitForFinished(5000);
}

QString TestCaptureOverlay::shot(const QString& name) const {
    QString file = name;
    // Each run of other characters becomes one hyphen: "selection drag, Enter" gives
    // "selection-drag-Enter".
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    const QString path = QDir(shots_).filePath(file + QStringLiteral(".png"));
    // ImageMagick's import of the root window; the path is returned whether or not it was written.
    x11::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return path;
}

void TestCaptureOverlay::aSelectionWritesThoseScreenPixels_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QRect>("region");
    // The drag from (150,120) to (350,270) gives 200 by 150, so the release point lies one past
    // the region's right() 349 and bottom() 269.
    const QRect dragged(150, 120, 200, 150);
    for (const QString& accept : {QStringLiteral("Enter"), QStringLiteral("double-click"),
                                  QStringLiteral("accept button")}) {
        QTest::addRow("drag, %s", qPrintable(accept))
            << QStringLiteral("drag") << accept << dragged;
    }
    // The row expects three Right presses to add 3 to the width and shift+Down to add 10 to the
    // height, while the button is still down.
    QTest::newRow("arrow keys nudge the dragged corner")
        << QStringLiteral("nudge") << QStringLiteral("Enter") << QRect(150, 120, 203, 160);
    // The corner is dragged on from (350,270) to (400,300), giving 250 by 180.
    QTest::newRow("a handle after the drag")
        << QStringLiteral("handle") << QStringLiteral("Enter") << QRect(150, 120, 250, 180);
    // A drag inside the region by (20,30) moves its corner to (170,150) and keeps its size.
    QTest::newRow("moved by a drag inside")
        << QStringLiteral("move") << QStringLiteral("Enter") << QRect(170, 150, 200, 150);
}

void TestCaptureOverlay::aSelectionWritesThoseScreenPixels() {
    QFETCH(QString, gesture);
    QFETCH(QString, accept);
    QFETCH(QRect, region);
    // Read before the overlay starts, so this is the plain screen that the file must match.
    const QImage before = screenNow();
    const QString path = files_.filePath(QStringLiteral("selection.png"));
    // Removed so that a file left by an earlier row cannot pass.
    QFile::remove(path);
    OneShot capture({QStringLiteral("--output"), path}, config_.environment());
    QVERIFY(capture.waitForSelection());

    const QPoint from(150, 120);
    const QPoint to(350, 270);
    if (gesture == QLatin1String("nudge")) {
        moveTo(from);
        buttonDown();
        moveTo(QPoint(250, 200));
        moveTo(to);
        key(QStringLiteral("Right"));
        key(QStringLiteral("Right"));
        key(QStringLiteral("Right"));
        key(QStringLiteral("shift+Down"));
        buttonUp();
    } else {
        dragOnScreen(from, to);
        if (gesture == QLatin1String("handle")) {
            dragOnScreen(to, QPoint(400, 300));
        } else if (gesture == QLatin1String("move")) {
            dragOnScreen(QPoint(250, 200), QPoint(270, 230));
        }
    }
    // Dimmed outside the region, as it was inside it.
    QTest::qWait(200);
    const QImage during = screenNow();
    // Forty pixels below the region, still on pattern_; a pixel that is already black cannot get
    // darker, hence the second case.
    const QPoint outside(region.left() + 5, region.bottom() + 40);
    QVERIFY(qGray(during.pixel(outside)) < qGray(before.pixel(outside)) ||
            qGray(before.pixel(outside)) == 0);
    const QPoint inside = region.center();
    // Inside the region the overlay shows the screen unchanged.
    QCOMPARE(during.pixel(inside), before.pixel(inside));
    shot(QStringLiteral("selection ") + QTest::currentDataTag());

    if (accept == QLatin1String("Enter")) {
        key(QStringLiteral("Return"));
    } else if (accept == QLatin1String("double-click")) {
        moveTo(region.center());
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                 QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    } else {
        // The round button below the region's bottom-right corner.
        moveTo(QPoint(region.right() + 1 - 14, region.bottom() + 1 + 6 + 14));
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    QCOMPARE(capture.finish(), 0);
    QString why;
    // Compared with `before`, so the file must hold neither the dimming nor any frame of the
    // overlay.
    QVERIFY2(fileShowsScreen(path, before, region, &why), qPrintable(why));
}

void TestCaptureOverlay::aClickPicksTheWindowUnderThePointer() {
    Plain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Placed and decorated by openbox: its frame is what a click picks.
    QTRY_VERIFY(window.frameGeometry() != window.geometry());
    QTest::qWait(300);
    const QRect frame = window.frameGeometry();
    const QImage before = screenNow();
    const QString path = files_.filePath(QStringLiteral("window.png"));
    QFile::remove(path);
    OneShot capture({QStringLiteral("--output"), path}, config_.environment());
    QVERIFY(capture.waitForSelection());
    // The click is on the client area's centre, yet the file must match the whole frame,
    // decorations included.
    moveTo(window.geometry().center());
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(200);
    shot(QStringLiteral("window picked"));
    key(QStringLiteral("Return"));
    QCOMPARE(capture.finish(), 0);
    QString why;
    QVERIFY2(fileShowsScreen(path, before, frame, &why), qPrintable(why));
}

void TestCaptureOverlay::statusesOfACaptureToAFile_data() {
    QTest::addColumn<QString>("name"); // in the test's folder unless absolute
    QTest::addColumn<QString>("user"); // what the user does in the selection
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Rows with an empty user do nothing during the run, so the program must end by itself, with
    // no overlay to wait for.
    QTest::newRow("written") << QStringLiteral("full.png") << QStringLiteral("full") << 0
                             << QString();
    QTest::newRow("written as JPEG")
        << QStringLiteral("full.jpg") << QStringLiteral("full") << 0 << QString();
    QTest::newRow("cancelled by Escape")
        << QStringLiteral("escape.png") << QStringLiteral("Escape") << 14 << QString();
    QTest::newRow("cancelled by a right click")
        << QStringLiteral("right.png") << QStringLiteral("right click") << 14 << QString();
    QTest::newRow("a name Save As refuses")
        << QStringLiteral("picture.gif") << QString() << 11 << QStringLiteral(".gif");
    QTest::newRow("a name without an extension")
        << QStringLiteral("picture") << QString() << 11 << QStringLiteral(".png");
    QTest::newRow("a folder that does not exist")
        << QStringLiteral("missing/picture.png") << QString() << 10
        << QStringLiteral("does not exist");
    QTest::newRow("a folder that takes no files")
        << QStringLiteral("/proc/morvale-capture.png") << QStringLiteral("full") << 10
        << QStringLiteral("cannot write");
}

void TestCaptureOverlay::statusesOfACaptureToAFile() {
    QFETCH(QString, name);
    QFETCH(QString, user);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Relative names are resolved in files_; an absolute one, such as the /proc row, is kept as it
    // is.
    const QString path = QDir(files_.path()).absoluteFilePath(name);
    QFile::remove(path);
    const QImage before = screenNow();
    QStringList arguments{QStringLiteral("--output"), path};
    if (user == QLatin1String("full")) {
        arguments << QStringLiteral("--full");
    }
    OneShot capture(arguments, config_.environment());
    if (user == QLatin1String("Escape") || user == QLatin1String("right click")) {
        QVERIFY(capture.waitForSelection());
        if (user == QLatin1String("Escape")) {
            key(QStringLiteral("Escape"));
        } else {
            moveTo(QPoint(500, 500));
            xdotool({QStringLiteral("click"), QStringLiteral("3")});
        }
    }
    QCOMPARE(capture.finish(), status);
    const QString errors = capture.errors();
    // An empty expected message means that standard error must be empty too.
    if (message.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    } else {
        QVERIFY2(errors.contains(message), qPrintable(errors));
    }
    // Any non-zero status must leave no file behind.
    if (status != 0) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    // A PNG is compared pixel by pixel with the whole screen; JPEG is lossy, so only its size is
    // checked.
    if (path.endsWith(QLatin1String(".png"))) {
        QString why;
        QVERIFY2(fileShowsScreen(path, before, before.rect(), &why), qPrintable(why));
    } else {
        const QImage written(path);
        QCOMPARE(written.size(), before.size());
    }
}

void TestCaptureOverlay::copyPutsTheFileOnTheClipboard() {
    const QString path = files_.filePath(QStringLiteral("copied.png"));
    // With --full the program ends with no selection, so the test only waits for it to finish.
    OneShot capture(
        {QStringLiteral("--full"), QStringLiteral("--copy"), QStringLiteral("--output"), path},
        config_.environment());
    QCOMPARE(capture.finish(), 0);
    // Served after the program has ended, to a program that asks.
    QProcess clip;
    clip.start(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                QStringLiteral("-t"), QStringLiteral("image/png")});
    QVERIFY(clip.waitForFinished(10000));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // What the clipboard serves must equal the written file byte for byte.
    QCOMPARE(clip.readAllStandardOutput(), file.readAll());
}

void TestCaptureOverlay::lastRegionTakesThePreviousSelectionAgain() {
    // A PrivateConfig of its own instead of config_, shared by all three runs here.
    PrivateConfig fresh;
    const QString again = files_.filePath(QStringLiteral("again.png"));
    {
        // Nothing remembered yet: nothing to repeat.
        OneShot capture({QStringLiteral("--last-region"), QStringLiteral("--output"), again},
                        fresh.environment());
        // The first run, with nothing remembered in this config, must fail before any overlay, so
        // the test only waits for it to finish.
        QCOMPARE(capture.finish(), 1);
        QVERIFY(capture.errors().contains(QStringLiteral("no earlier region")));
    }
    const QImage before = screenNow();
    const QRect region(200, 150, 120, 90);
    {
        OneShot capture({QStringLiteral("--output"), files_.filePath(QStringLiteral("first.png"))},
                        fresh.environment());
        QVERIFY(capture.waitForSelection());
        // Released at topLeft + (120,90), one past the bottom-right corner, which gives the 120 by
        // 90 region.
        dragOnScreen(region.topLeft(), region.topLeft() + QPoint(120, 90));
        key(QStringLiteral("Return"));
        QCOMPARE(capture.finish(), 0);
    }
    // No overlay is expected here: the region must come from the second run alone.
    OneShot capture({QStringLiteral("--last-region"), QStringLiteral("--output"), again},
                    fresh.environment());
    QCOMPARE(capture.finish(), 0);
    QString why;
    QVERIFY2(fileShowsScreen(again, before, region, &why), qPrintable(why));
}

void TestCaptureOverlay::twoMonitors_data() {
    // Each entry in QT_SCREEN_SCALE_FACTORS names a monitor defined below.
    QTest::addColumn<QString>("scaleFactors"); // QT_SCREEN_SCALE_FACTORS, empty for none
    QTest::newRow("same pixel ratio") << QString();
    QTest::newRow("left monitor at ratio 2") << QStringLiteral("left=2;right=1");
}

// Two monitors side by side on one X screen (xrandr --setmonitor): an
// overlay on each, and a region dragged across both.
void TestCaptureOverlay::twoMonitors() {
    QFETCH(QString, scaleFactors);
    const auto xrandr = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xrandr"), arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    };
    // The left monitor covers x 0 to 959 and the right one x 960 to 1919, each 960 by 1080.
    QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("left"),
                    QStringLiteral("960/254x1080/286+0+0"), QStringLiteral("screen")}));
    QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("right"),
                    QStringLiteral("960/254x1080/286+960+0"), QStringLiteral("none")}));
    // Its destructor deletes both monitors when the test returns, including after a failed QVERIFY
    // returns early.
    struct Restore {
        std::function<bool(const QStringList&)> run;
        ~Restore() {
            run({QStringLiteral("--delmonitor"), QStringLiteral("left")});
            run({QStringLiteral("--delmonitor"), QStringLiteral("right")});
        }
    } restore{xrandr};
    QTest::qWait(300);

    QProcessEnvironment environment = config_.environment();
    if (!scaleFactors.isEmpty()) {
        environment.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), scaleFactors);
    }
    const QImage before = screenNow();
    const QString path = files_.filePath(QStringLiteral("monitors.png"));
    QFile::remove(path);
    OneShot capture({QStringLiteral("--output"), path}, environment);
    QVERIFY(capture.waitForSelection());
    // Two visible windows with the capture's title, one overlay on each monitor.
    QCOMPARE(x11::run(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^morvale-draw capture$")})
                 .split(u'\n', Qt::SkipEmptyParts)
                 .size(),
             2);
    // Across the line between the monitors, over the pattern there.
    const QRect region(880, 260, 160, 120);
    moveTo(region.topLeft());
    buttonDown();
    moveTo(QPoint(950, 300));
    moveTo(QPoint(1000, 340));
    // Released one past bottomRight, at (1040,380), so the region is 160 by 120.
    moveTo(region.bottomRight() + QPoint(1, 1));
    QTest::qWait(200);
    shot(QStringLiteral("two monitors ") + QTest::currentDataTag());
    const QImage during = screenNow();
    buttonUp();
    // Dimmed on both monitors, clear inside on both.
    for (const QPoint& outside : {QPoint(100, 700), QPoint(1500, 700)}) {
        // Uses <=, so a pixel already at its darkest still passes.
        QVERIFY(qGray(during.pixel(outside)) <= qGray(before.pixel(outside)));
    }
    // One point on each side of x = 960.
    for (const QPoint& inside : {QPoint(900, 300), QPoint(1020, 300)}) {
        QCOMPARE(during.pixel(inside), before.pixel(inside));
    }
    key(QStringLiteral("Return"));
    QCOMPARE(capture.finish(), 0);
    QString why;
    QVERIFY2(fileShowsScreen(path, before, region, &why), qPrintable(why));
}

// The capture button, again and again: every Escape reaches the selection,
// which goes, and the editor comes back.
void TestCaptureOverlay::escapeAlwaysBringsTheEditorBack() {
    QMainWindow window;
    new DrawApp(window, {});
    window.setGeometry(500, 300, 900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* button = window.findChild<QWidget*>(QStringLiteral("screenshotButton"));
    QVERIFY(button);
    // Twenty rounds of the capture button and Escape, each of which must end with the editor shown
    // and nothing grabbed.
    for (int round = 1; round <= 20; ++round) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([] { return selectionGrabbed(); }, 20000),
                 qPrintable(QStringLiteral("round %1: no selection").arg(round)));
        // The editor window stays hidden while the selection is up.
        QVERIFY(!window.isVisible());
        if (round == 1) {
            moveTo(QPoint(700, 500));
            QTest::qWait(100);
            shot(QStringLiteral("magnifier at the pointer"));
        }
        key(QStringLiteral("Escape"));
        QVERIFY2(QTest::qWaitFor([&] { return window.isVisible(); }, 20000),
                 qPrintable(QStringLiteral("round %1: the editor did not come back").arg(round)));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // After each round no grab remains, so the next round's wait cannot pass on a leftover
        // grab.
        QVERIFY(!selectionGrabbed());
    }
}

QTEST_MAIN(TestCaptureOverlay)
#include "test_capture_overlay_x11.moc"
