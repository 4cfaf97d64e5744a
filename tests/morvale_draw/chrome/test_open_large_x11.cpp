/*
 * Checks on a live X11 display that opening a picture never stops the window from being drawn. One
 * test passes the app a PNG whose header claims 40000×40000 and expects a refusal notice within
 * two seconds. The other opens a generated 5120×2880 PNG through openChosenFile as a coroutine and
 * inspects the window mid-load: the task count, the progress widget and a screenshot. It then
 * checks the finished state. The helpers build PNG bytes from chunks and count the non-background
 * pixels in a screenshot of the top bar.
 */
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "raster/picture_limits.h"
#include "support/png_reader.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>

namespace {

// How many pixels of the top bar's strip differ from its first pixel: a
// window that is drawn shows its buttons there.
int drawnPixelsInTopBar(const QImage& shot) {
    int drawn = 0;
    // The pixel at (2, 2) is taken as the bar's background. The strip is clipped to 48×600 or to
    // the shot's size if smaller, so a window that was never painted, all one colour, scores 0.
    const QRgb background = shot.pixel(2, 2);
    for (int y = 0; y < std::min(48, shot.height()); ++y) {
        for (int x = 0; x < std::min(600, shot.width()); ++x) {
            drawn += shot.pixel(x, y) != background;
        }
    }
    return drawn;
}

// Grabs the screen area under the window rather than rendering the widget, so the image shows only
// what the display has actually painted.
QImage screenshotOf(QMainWindow& window) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .toImage();
}

// A large picture (about 60 MB of pixels) that takes a while to decode.
QByteArray largePng(int width, int height) {
    QByteArray rows;
    // Each PNG row is one filter byte plus 4 bytes per RGBA pixel: (5120·4+1)·2880 = 58,985,280
    // bytes.
    rows.reserve(static_cast<qsizetype>(width * 4 + 1) * height);
    for (int y = 0; y < height; ++y) {
        // Filter type 0 (None) starts every row, so the bytes after it are the raw pixels.
        rows.append('\0');
        for (int x = 0; x < width; ++x) {
            // Red and green follow x and y, so neighbouring pixels differ and the data does not
            // collapse to nothing under compression. Blue is fixed and alpha is opaque.
            rows.append(static_cast<char>(x))
                .append(static_cast<char>(y))
                .append('\x40')
                .append('\xff');
        }
    }
    // One IDAT holds the whole compressed stream, between an 8-bit RGBA header and the closing
    // IEND.
    return pngSignature() + pngHeaderChunk(width, height, 8, PNG_COLOR_TYPE_RGBA) +
           pngChunk("IDAT", zlibCompressed(rows)) + pngChunk("IEND", {});
}

} // namespace

class TestOpenLargeX11 : public QObject {
    Q_OBJECT
private slots:
    void pictureOverTheLimitIsRefusedAtOnce();
    void windowKeepsDrawingWhileALargePictureLoads();
};

void TestOpenLargeX11::pictureOverTheLimitIsRefusedAtOnce() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("huge.png"));
    // The IDAT holds only 1 MiB of zeros, far less than 40000·40000 pixels need, so the refusal
    // has to come from the header's size alone.
    writeFileBytes(path, pngSignature() + pngHeaderChunk(40000, 40000, 8, PNG_COLOR_TYPE_RGBA) +
                             pngChunk("IDAT", zlibCompressed(QByteArray(1 << 20, '\0'))) +
                             pngChunk("IEND", {}));
    QMainWindow window;
    window.resize(1000, 700);
    // The path is given at construction, so loading starts together with the app, and the window
    // must still get drawn meanwhile.
    auto* app = new DrawApp(window, {path});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage meanwhile = screenshotOf(window);
    meanwhile.save(QDir::temp().filePath(QStringLiteral("open-huge-meanwhile.png")));
    QVERIFY(drawnPixelsInTopBar(meanwhile) > 500);
    // The expected text is built with pictureTooLargeReason, so it follows whatever that function
    // reports for these dimensions.
    QTRY_COMPARE_WITH_TIMEOUT(app->screen()->currentNotification(),
                              QStringLiteral("Open failed: ") + pictureTooLargeReason(40000, 40000),
                              2000);
    QVERIFY(!app->screen()->state().baseImage);
}

void TestOpenLargeX11::windowKeepsDrawingWhileALargePictureLoads() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("large.png"));
    writeFileBytes(path, largePng(5120, 2880));
    QMainWindow window;
    window.resize(1000, 700);
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();

    bool done = false;
    auto open = [&]() -> QCoro::Task<> {
        co_await state.openChosenFile(path);
        done = true;
    };
    // QCoro tasks start at once and run until their first suspension, so the checks below see the
    // load already under way.
    QCoro::Task<> opening = open();
    // While the worker decodes, the event loop runs: the progress indicator
    // replaces Save and the window is drawn with it.
    auto* spinner = window.findChild<QWidget*>(QStringLiteral("fileProgress"));
    QVERIFY(spinner);
    // Checked before the event loop has turned even once: the task count is raised when the load
    // starts, and the task has not finished yet.
    QVERIFY(state.fileTasks > 0);
    QVERIFY(!done);
    QTRY_VERIFY(spinner->isVisible());
    // Gives pending paint events time to reach the display before the grab.
    QTest::qWait(20);
    const QImage meanwhile = screenshotOf(window);
    meanwhile.save(QDir::temp().filePath(QStringLiteral("open-large-meanwhile.png")));
    QVERIFY(drawnPixelsInTopBar(meanwhile) > 500);

    // Decoding about 59 MB of pixels may take a while, hence the 30-second limit.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(state.baseImage->width(), 5120);
    QCOMPARE(state.fileTasks, 0);
    QVERIFY(!spinner->isVisible());
    // A successful load leaves no notification behind.
    QVERIFY(app->screen()->currentNotification().isEmpty());
}

QTEST_MAIN(TestOpenLargeX11)
#include "test_open_large_x11.moc"
