// The window's remembered place comes back on the screen it opens on: a
// place remembered on a larger screen, or at another scale, is fitted to
// this one. Runs on an offscreen screen of 1600 x 1000 device pixels at a
// scale factor of 1.5, as a laptop with a scaled desktop has.
#include "window_place.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

namespace {

// Made before the application, which reads them once.
std::unique_ptr<QTemporaryDir> home;

// Same names as the settings window_place uses, resolved under the XDG_CONFIG_HOME set in main, so
// reads here see what remember wrote.
QSettings store() {
    return QSettings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
}

} // namespace

class TestWindowPlace : public QObject {
    Q_OBJECT
private slots:
    void theScreenIsTheScaledLaptop();
    void rememberedPlaceComesBackOnTheScreen_data();
    void rememberedPlaceComesBackOnTheScreen();
    void fittedKeepsWhatFits_data();
    void fittedKeepsWhatFits();
    void aPlaceOnTheScreenIsKeptToThePixel();
    void theFirstFrameIsFittedWhenNothingIsRemembered();
};

void TestWindowPlace::theScreenIsTheScaledLaptop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // QT_SCALE_FACTOR 1.5 over a screen declared with dpr 1 gives this ratio.
    QCOMPARE(screen->devicePixelRatio(), 1.5);
    // 1600 x 1000 device pixels are 1066.7 x 666.7 logical ones.
    QVERIFY(std::abs(screen->geometry().width() * 1.5 - 1600) <= 1.5);
    QVERIFY(std::abs(screen->geometry().height() * 1.5 - 1000) <= 1.5);
}

void TestWindowPlace::rememberedPlaceComesBackOnTheScreen_data() {
    QTest::addColumn<QRect>("remembered");
    // Two rows are too large for the 1066 by 666 logical screen, and two small ones lie partly off
    // it.
    QTest::newRow("1920 x 1200 from a larger screen") << QRect(0, 0, 1920, 1200);
    QTest::newRow("1920 x 1200 placed far right") << QRect(900, 300, 1920, 1200);
    QTest::newRow("small, off the bottom right") << QRect(1000, 600, 400, 300);
    QTest::newRow("small, off the top left") << QRect(-300, -200, 400, 300);
}

void TestWindowPlace::rememberedPlaceComesBackOnTheScreen() {
    QFETCH(QRect, remembered);
    {
        QWidget before;
        before.setGeometry(remembered);
        // The widget is gone before restore, so the stored value is the only link between the two.
        window_place::remember(before);
    }
    QVERIFY(!store().value(QStringLiteral("window/geometry")).toByteArray().isEmpty());

    QWidget window;
    window_place::restore(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Logical pixels; the frame, with the margins windowFrameMargins adds, must lie inside it.
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5x%6")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    // In device pixels too: the whole window is on the 1600 x 1000 screen.
    const QRectF device(QPointF(window.frameGeometry().topLeft()) * 1.5,
                        QSizeF(window.frameGeometry().size()) * 1.5);
    // Back to device pixels, with the extra pixel allowing for rounding: a frame 1067 logical
    // pixels wide is 1600.5 device ones.
    QVERIFY(QRectF(0, 0, 1601, 1001).contains(device));
    // A window that fitted keeps its size.
    if (remembered.width() <= available.width() && remembered.height() <= available.height()) {
        // Only the small rows fit, so only they reach this check.
        QCOMPARE(window.size(), remembered.size());
    }
}

void TestWindowPlace::aPlaceOnTheScreenIsKeptToThePixel() {
    const QRect remembered(40, 30, 500, 400);
    {
        QWidget before;
        before.setGeometry(remembered);
        window_place::remember(before);
    }
    QWidget window;
    window_place::restore(window);
    // Compared without a show: restore itself sets the geometry.
    QCOMPARE(window.geometry(), remembered);
}

void TestWindowPlace::theFirstFrameIsFittedWhenNothingIsRemembered() {
    // With nothing stored, restore must still fit whatever geometry the window already has, here
    // 1280 by 800, larger than the screen.
    store().remove(QStringLiteral("window/geometry"));
    store().sync();
    // The host's first frame, as on a larger screen.
    QWidget window;
    window.setGeometry(80, 60, 1280, 800);
    window_place::restore(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
}

void TestWindowPlace::fittedKeepsWhatFits_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // About the logical size of the 1600 by 1000 screen at scale 1.5.
    const QRect screen(0, 0, 1066, 666);
    QTest::newRow("fits, unchanged") << QRect(100, 80, 600, 400) << QMargins(2, 20, 2, 2)
                                     << screen << QRect(100, 80, 600, 400);
    // The frame's 2 + 2 leave 1062 of 1066 in width and its 20 + 2 leave 644 of 666 in height; the
    // client area then starts at 2, 20, inside the frame.
    QTest::newRow("too large, shrunk and moved in")
        << QRect(50, 50, 1920, 1200) << QMargins(2, 20, 2, 2) << screen
        << QRect(2, 20, 1062, 644);
    // 900 + 400 passes 1066, so x becomes 1066 - 400 = 666 while y and size stay.
    QTest::newRow("off to the right") << QRect(900, 100, 400, 300) << QMargins(0, 0, 0, 0)
                                      << screen << QRect(666, 100, 400, 300);
    // The available area need not start at 0: x is pulled to 1920, the width cut to the 1280
    // available, and y kept at 10.
    QTest::newRow("second screen on the right")
        << QRect(2100, 10, 2000, 500) << QMargins(0, 0, 0, 0) << QRect(1920, 0, 1280, 1024)
        << QRect(1920, 10, 1280, 500);
}

void TestWindowPlace::fittedKeepsWhatFits() {
    QFETCH(QRect, geometry);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(window_place::fitted(geometry, frame, available), expected);
}

// Written by hand rather than with QTEST_MAIN because the screen configuration and environment
// must be in place before QApplication is built.
int main(int argc, char** argv) {
    home = std::make_unique<QTemporaryDir>();
    const QString config = home->filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // One 1600 by 1000 screen at dpr 1; windowFrameMargins gives windows a frame, which the
    // frame-geometry checks rely on.
    file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": true,
        "screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1600, "height": 1000,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    // Settings go inside the temporary home, so no run sees real stored settings or another run's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath(QStringLiteral("config"))));
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestWindowPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_place.moc"
