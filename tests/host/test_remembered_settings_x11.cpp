// The tool, colour and window place as the user left them, found again at
// the next real start of the program with the same configuration folder.
#include "chrome/draw_app.h"
#include "support/native_editor.h"
#include "support/x11_session.h"

#include <QImage>
#include <QMainWindow>
#include <QSettings>
#include <QTest>

namespace {

// Where `name` sits in a 1280 by 800 editor window, found in an editor built
// here at that size with the same tool chosen.
QPoint placeOf(const QString& name, const QString& toolFirst = QString()) {
    // Builds a reference editor at the default 1280 by 800 size and reads positions from it. A
    // null point means the window never showed or the widget is missing or hidden, and the
    // caller's isNull check treats a real centre at (0, 0) the same way.
    QMainWindow reference;
    new DrawApp(reference, {});
    reference.resize(1280, 800);
    reference.show();
    if (!QTest::qWaitForWindowExposed(&reference)) {
        return {};
    }
    if (!toolFirst.isEmpty()) {
        // The tool button is clicked first so widgets that change with the chosen tool are
        // measured in the state the real run reaches after the same click.
        QTest::mouseClick(reference.findChild<QWidget*>(toolFirst), Qt::LeftButton);
        QTest::qWait(50);
    }
    QWidget* widget = reference.findChild<QWidget*>(name);
    if (!widget || !widget->isVisible()) {
        return {};
    }
    // Relative to the window, as xdotool's mousemove --window expects.
    return widget->mapTo(&reference, widget->rect().center());
}

void clickAt(const QString& windowId, QPoint at) {
    x11::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                         windowId, QString::number(at.x()), QString::number(at.y()),
                                         QStringLiteral("click"), QStringLiteral("1")});
}

QString geometryOf(const QString& windowId) {
    return x11::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windowId});
}

bool closeAndWait(NativeEditor& editor, const QString& windowId) {
    // True only if the close request was sent, the process ended within 20 seconds and it exited
    // with 0; the settings file is read after this.
    return x11::requestClose(windowId) &&
           QTest::qWaitFor([&] { return editor.process().state() == QProcess::NotRunning; },
                           20000) &&
           editor.process().exitCode() == 0;
}

} // namespace

// config_ is one folder for both tests, so the two runs in settingsSurviveARestart share it;
// aNewUserGetsTheDefaults runs first, in declaration order.
class TestRememberedSettings : public QObject {
    Q_OBJECT
private slots:
    void aNewUserGetsTheDefaults();
    void settingsSurviveARestart();

private:
    PrivateConfig config_;
};

void TestRememberedSettings::aNewUserGetsTheDefaults() {
    NativeEditor editor({}, config_.environment());
    QVERIFY(editor.waitForBus());
    const QString window = x11::findWindow(QStringLiteral("^morvale-draw$"));
    QVERIFY(!window.isEmpty());
    // 1280x800 is the size a run with no stored place opens at, the same size placeOf measures in.
    QVERIFY2(geometryOf(window).contains(QStringLiteral("1280x800")),
             qPrintable(geometryOf(window)));
    QVERIFY(closeAndWait(editor, window));
}

void TestRememberedSettings::settingsSurviveARestart() {
    const QPoint drawButton = placeOf(QStringLiteral("toolButton_Draw"));
    const QPoint blueDot =
        placeOf(QStringLiteral("colorDot_Blue"), QStringLiteral("toolButton_Draw"));
    QVERIFY(!drawButton.isNull() && !blueDot.isNull());

    {
        NativeEditor first({}, config_.environment());
        QVERIFY(first.waitForBus());
        const QString window = x11::findWindow(QStringLiteral("^morvale-draw$"));
        QVERIFY(!window.isEmpty());
        clickAt(window, drawButton);
        clickAt(window, blueDot);
        // --sync makes each xdotool step finish before the next; the pause leaves the editor time
        // to take in the new size and place before it is closed.
        x11::run(QStringLiteral("xdotool"),
                 {QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                  QStringLiteral("1000"), QStringLiteral("700")});
        x11::run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"),
                                             window, QStringLiteral("40"), QStringLiteral("30")});
        QTest::qWait(300);
        QVERIFY(closeAndWait(first, window));
    }
    // Read after the first run has exited, so the file holds what it wrote; the colour is compared
    // as stored text.
    QSettings stored(config_.preferenceFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("editor/tool")).toString(), QStringLiteral("draw"));
    QCOMPARE(stored.value(QStringLiteral("editor/tool_colors/draw")).toString(),
             QStringLiteral("ff2196f3"));

    NativeEditor second({}, config_.environment());
    QVERIFY(second.waitForBus());
    const QString window = x11::findWindow(QStringLiteral("^morvale-draw$"));
    QVERIFY(!window.isEmpty());
    const QString geometry = geometryOf(window);
    QVERIFY2(geometry.contains(QStringLiteral("1000x700")) &&
                 geometry.contains(QStringLiteral("40,30")),
             qPrintable(geometry));
    // What the second run shows is what it writes back at its next change:
    // had it started with the defaults, they would now be stored.
    QTemporaryDir dir;
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QString file = dir.filePath(QStringLiteral("p.png"));
    QVERIFY(picture.save(file));
    // The Open call must get a reply message, not an error.
    QCOMPARE(callEditor(second.ownName(), QStringLiteral("Open"), {file, true}).type(),
             QDBusMessage::ReplyMessage);
    QVERIFY(closeAndWait(second, window));
    // sync rereads the file the second run wrote, since QSettings keeps what it read before.
    stored.sync();
    QCOMPARE(stored.value(QStringLiteral("editor/tool")).toString(), QStringLiteral("draw"));
    QCOMPARE(stored.value(QStringLiteral("editor/tool_colors/draw")).toString(),
             QStringLiteral("ff2196f3"));
}

QTEST_MAIN(TestRememberedSettings)
#include "test_remembered_settings_x11.moc"
