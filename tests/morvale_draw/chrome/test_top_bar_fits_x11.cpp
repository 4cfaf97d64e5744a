// The top bar in real windows on the X server at the sizes people use: every
// control lies inside the window with no sideways scrolling, with the AI
// spending shown, also at a 1.5 scale factor on a 1600 x 1000 screen; a tool
// on the second row is chosen with a real click.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "editor/editor_screen_state.h"
#include "support/x11_session.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// With MORVALE_SCREENSHOT_DIR set, the whole screen is kept there to be
// looked at.
void keepScreenshot(const QString& name) {
    const QString directory = qEnvironmentVariable("MORVALE_SCREENSHOT_DIR");
    if (!directory.isEmpty()) {
        // What changed last reaches the screen first.
        QTest::qWait(300);
        x11::run(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"),
                  QDir(directory).filePath(name + QStringLiteral(".png"))});
    }
}

} // namespace

class TestTopBarFitsX11 : public QObject {
    Q_OBJECT
private slots:
    void everyControlIsInsideTheWindow_data();
    void everyControlIsInsideTheWindow();
};

void TestTopBarFitsX11::everyControlIsInsideTheWindow_data() {
    QTest::addColumn<QSize>("screenSize");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("spending");
    const QList<std::tuple<const char*, QSize, double>> sizes = {
        {"1280x800", {1280, 800}, 1.0},
        {"1280x720", {1280, 720}, 1.0},
        {"1024x768", {1024, 768}, 1.0},
        {"1600x1000 at 1.5", {1600, 1000}, 1.5},
    };
    for (const auto& [name, size, scale] : sizes) {
        QTest::addRow("%s", name) << size << scale << false;
        QTest::addRow("%s, spending shown", name) << size << scale << true;
    }
}

void TestTopBarFitsX11::everyControlIsInsideTheWindow() {
    QFETCH(QSize, screenSize);
    QFETCH(double, scale);
    QFETCH(bool, spending);
    if (!qFuzzyCompare(qApp->devicePixelRatio(), scale)) {
        // Qt takes its scale factor when it starts: the row runs in a
        // program of its own at that scale.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("everyControlIsInsideTheWindow:") +
                     QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    // The window as large as the screen allows, in logical pixels.
    const QSize windowSize(int(screenSize.width() / scale), int(screenSize.height() / scale));
    QMainWindow window;
    window.resize(windowSize);
    window.move(0, 0);
    DrawApp* app = new DrawApp(window, {});
    EditorScreenState& state = app->screen()->state();
    state.baseImage = Raster(600, 400, 3);
    state.rebuildDisplaySync();
    state.pendingFit = true;
    state.apiKey = QStringLiteral("sk-test");
    state.sessionCost = spending ? 12.345 : 0.0;
    state.rebuild();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), windowSize);

    TopBar* bar = app->screen()->topBar();
    QTRY_COMPARE(bar->width(), windowSize.width());
    QCoreApplication::processEvents();
    QCOMPARE(bar->scrollArea()->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!bar->scrollArea()->horizontalScrollBar()->isVisible());
    auto* spendingLabel = bar->findChild<QLabel*>(QStringLiteral("spendingLabel"));
    QVERIFY(spendingLabel);
    QCOMPARE(spendingLabel->isVisible(), spending);

    // Every control, where it is on the window, lies wholly inside it and
    // inside the bar.
    QList<QWidget*> controls;
    for (IconButton* button : bar->findChildren<IconButton*>()) {
        controls << button;
    }
    for (const char* name : {"zoomLabel", "spendingLabel"}) {
        controls << bar->findChild<QLabel*>(QLatin1String(name));
    }
    int checked = 0;
    for (QWidget* control : controls) {
        if (!control->isVisibleTo(bar)) {
            continue; // the stand-ins of Save and AI while nothing runs
        }
        const QRect onWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
        const QRect onBar(control->mapTo(bar, QPoint(0, 0)), control->size());
        QVERIFY2(window.rect().contains(onWindow) && bar->rect().contains(onBar),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                .arg(control->objectName())
                                .arg(onWindow.x())
                                .arg(onWindow.y())
                                .arg(onWindow.width())
                                .arg(onWindow.height())));
        ++checked;
    }
    // 32 buttons (Copy text, Find secrets, Read codes and the reading
    // settings among them), the zoom label and the spending when it shows.
    QCOMPARE(checked, spending ? 34 : 33);
    keepScreenshot(QStringLiteral("top-bar %1").arg(QString::fromLatin1(QTest::currentDataTag())));

    // The last tool of the row chosen with a real click.
    IconButton* crop = bar->toolButton(Tool::crop);
    const QPoint at = crop->mapToGlobal(crop->rect().center());
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(int(at.x() * scale)),
                     QString::number(int(at.y() * scale))}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE(state.tool, Tool::crop);
    QTRY_VERIFY(crop->isActive());
    keepScreenshot(QStringLiteral("top-bar %1, crop chosen")
                       .arg(QString::fromLatin1(QTest::currentDataTag())));
}

QTEST_MAIN(TestTopBarFitsX11)
#include "test_top_bar_fits_x11.moc"
