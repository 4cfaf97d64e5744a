// The zoom shortcuts typed for real on the X server with a US and a German
// keyboard layout: Shift must not change which zoom key was pressed, though
// it changes the character the layout gives.
#include "canvas_window.h"

#include <QApplication>
#include <QProcess>

namespace {

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool setLayout(const QString& layout) {
    return runTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout});
}

} // namespace

class TestZoomKeysLayouts : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void zoomKeysWithShift_data();
    void zoomKeysWithShift();
};

void TestZoomKeysLayouts::cleanup() {
    // Other programs on this server type with the default layout.
    QVERIFY(setLayout(QStringLiteral("us")));
}

void TestZoomKeysLayouts::zoomKeysWithShift_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("keys"); // as xdotool names them
    QTest::addColumn<QString>("effect");
    // US: Shift turns 0, 1, - and = into ), !, _ and +.
    QTest::newRow("us Ctrl+Shift+0") << "us"
                                     << "ctrl+shift+0"
                                     << "fit";
    QTest::newRow("us Ctrl+Shift+1") << "us"
                                     << "ctrl+shift+1"
                                     << "actual";
    QTest::newRow("us Ctrl+Shift+-") << "us"
                                     << "ctrl+shift+minus"
                                     << "zoom out";
    QTest::newRow("us Ctrl+Shift+=") << "us"
                                     << "ctrl+shift+equal"
                                     << "zoom in";
    QTest::newRow("us Ctrl+0") << "us"
                               << "ctrl+0"
                               << "fit";
    QTest::newRow("us Ctrl+Shift+9 is no shortcut") << "us"
                                                    << "ctrl+shift+9"
                                                    << "";
    // German: Shift turns 0, 1, - and + into =, !, _ and *; + has a key of its own.
    QTest::newRow("de Ctrl+Shift+0") << "de"
                                     << "ctrl+shift+0"
                                     << "fit";
    QTest::newRow("de Ctrl+Shift+1") << "de"
                                     << "ctrl+shift+1"
                                     << "actual";
    QTest::newRow("de Ctrl+Shift+-") << "de"
                                     << "ctrl+shift+minus"
                                     << "zoom out";
    QTest::newRow("de Ctrl+Shift++") << "de"
                                     << "ctrl+shift+plus"
                                     << "zoom in";
    QTest::newRow("de Ctrl++") << "de"
                               << "ctrl+plus"
                               << "zoom in";
    QTest::newRow("de Ctrl+Shift+9 is no shortcut") << "de"
                                                    << "ctrl+shift+9"
                                                    << "";
}

void TestZoomKeysLayouts::zoomKeysWithShift() {
    QFETCH(QString, layout);
    QFETCH(QString, keys);
    QFETCH(QString, effect);
    QVERIFY(setLayout(layout));

    CanvasWindow canvas;
    // No window manager here gives the window the keyboard: it asks itself.
    canvas.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(canvas.window.get()));
    canvas.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(canvas.window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(canvas.view()));
    const auto before = canvas.trace();
    // Typed through the XTEST extension into the focused window, as a
    // keyboard would: the server applies its layout.
    const QString window = QString::number(canvas.handle()->winId());
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}));
    if (effect.isEmpty()) {
        QTest::qWait(200);
        QCOMPARE(canvas.effect(before), QString());
    } else {
        QTRY_COMPARE(canvas.effect(before), effect);
    }
}

QTEST_MAIN(TestZoomKeysLayouts)
#include "test_zoom_keys_layouts_x11.moc"
