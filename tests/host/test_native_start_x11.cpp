// Starts the real morvale_native on the X server and looks at its window.
#include "chrome/canvas_area.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"

#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Path fixed at build time from MORVALE_BIN_DIR; both tests start this same binary with no
// arguments.
const QString nativeProgram = QStringLiteral(MORVALE_BIN_DIR "/morvale_native");

// Returns the program's trimmed standard output, or an empty string if it does not finish within
// timeoutMs, so callers can treat an empty answer as failure.
QString run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waiting after kill reaps the child before the QProcess object is destroyed.
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Fraction of pixels in `area` whose channels all lie within `tolerance`.
double matchingFraction(const QImage& a, const QImage& b, QRect area, int tolerance) {
    qint64 matching = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(q)) <= tolerance) {
                ++matching;
            }
        }
    }
    // Result lies between 0 and 1; for example, 990 matching pixels in a 40×25 area give 990 /
    // 1000 = 0.99.
    return double(matching) / double(area.width() * area.height());
}

// The bounding box of the pixels in `area` that differ from `background`.
QRect contentBox(const QImage& image, QRect area, QRgb background) {
    // A default QRect is null, and uniting a null rect with another yields the other, so the first
    // differing pixel starts the box; if none differ the box stays null with zero width.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Alpha is masked off so only the red, green and blue channels decide a difference.
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

} // namespace

class TestNativeStart : public QObject {
    Q_OBJECT
private slots:
    void opensTheWindowWithTheEmptyEditor();
    void missingEditorLibraryFailsLoudly();
};

void TestNativeStart::opensTheWindowWithTheEmptyEditor() {
    QProcess native;
    // The child's output goes straight to the test's own output, so its log shows up beside the
    // test log and nothing is read back from it.
    native.setProcessChannelMode(QProcess::ForwardedChannels);
    native.start(nativeProgram, {});
    QVERIFY2(native.waitForStarted(), qPrintable(native.errorString()));
    // The guard stops the program however the test ends, including an early return from a failed
    // QVERIFY: first a polite terminate, then kill after 5 seconds.
    auto stop = qScopeGuard([&] {
        native.terminate();
        if (!native.waitForFinished(5000)) {
            native.kill();
            native.waitForFinished();
        }
    });

    // With --sync xdotool blocks until a visible window with exactly this name exists, bounded by
    // run's 30-second timeout; only the first line is kept if several windows match.
    const QString windowId =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^morvale-draw$")})
            .section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(!windowId.isEmpty(), "no visible window named morvale-draw appeared");
    // The window must belong to a program that is still running.
    QCOMPARE(native.state(), QProcess::Running);

    const QString geometry =
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windowId});
    QVERIFY2(geometry.contains(QStringLiteral("1280x800")), qPrintable(geometry));

    // Let the first frames settle, then take what the X server shows.
    QTest::qWait(500);
    QTemporaryDir dir;
    const QString shotPath = dir.filePath(QStringLiteral("window.png"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), windowId, shotPath});
    // Both images are brought to RGB32 so pixel() values compare alike; a missing file gives a
    // null image, which stays null here.
    const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!shot.isNull(), "no screenshot of the window");
    QCOMPARE(shot.size(), QSize(1280, 800));

    // The same editor built in this process at the same size is what the
    // window must show in its canvas area: the empty-editor icon and texts.
    QMainWindow reference;
    auto* app = new DrawApp(reference, {});
    reference.resize(1280, 800);
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(expected.size(), shot.size());

    CanvasArea* area = app->screen()->canvasArea();
    QVERIFY(area->placeholder()->isVisible());
    // The canvas area's rectangle in the reference window's coordinates, which are also the
    // screenshot's since both are 1280×800.
    const QRect canvasRect(area->mapTo(&reference, QPoint(0, 0)), area->size());
    // The background colour is sampled 5 pixels in from the canvas corner, where no content is
    // drawn.
    const QRgb background = expected.pixel(canvasRect.topLeft() + QPoint(5, 5));
    const QRect content = contentBox(expected, canvasRect, background);
    QVERIFY2(content.width() > 200 && content.height() > 80,
             "the reference shows no empty-editor text");
    // Compared where the icon and texts are, so a blank area cannot pass.
    const double matching = matchingFraction(shot, expected, content, 24);
    QVERIFY2(
        matching > 0.98,
        qPrintable(QStringLiteral("only %1 of the empty-editor content matches").arg(matching)));
    // The screenshot's content must also sit in exactly the same box, measured against the
    // reference's background colour.
    QCOMPARE(contentBox(shot, canvasRect, background), content);
}

void TestNativeStart::missingEditorLibraryFailsLoudly() {
    QProcess native;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the program at a library path that does not exist; it must end on its own with exit
    // code 1 and say so on standard error.
    environment.insert(QStringLiteral("MORVALE_DRAW_LIBRARY"),
                       QStringLiteral("/nonexistent/libmorvale_draw.so"));
    native.setProcessEnvironment(environment);
    native.start(nativeProgram, {});
    QVERIFY(native.waitForFinished(30000));
    // NormalExit rules out a crash being counted as the expected failure.
    QCOMPARE(native.exitStatus(), QProcess::NormalExit);
    QCOMPARE(native.exitCode(), 1);
    QVERIFY(native.readAllStandardError().contains("cannot load the editor"));
}

QTEST_MAIN(TestNativeStart)
#include "test_native_start_x11.moc"
