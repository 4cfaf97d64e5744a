// The annotation tools used as a person would on the X server: each tool's
// letter typed into the window, then a real drag or click with the mouse
// through xdotool, with the screen read while the button is still down and
// again after it is released.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"
#include "support/x11_session.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWidget>

// Lets Tool be stored in QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Runs the xdotool program and returns true only if it finishes normally within 10 seconds with
// exit code 0; a missing program or a timeout gives false, so callers fail through QVERIFY.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Compares red, green and blue separately and ignores alpha; qRgb(230,20,20) is near pure red,
// since 25, 20 and 20 are each within 40.
bool near(QRgb actual, QRgb expected, int tolerance = 40) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// A main window with a DrawApp built on it; tests read the state, the canvas and the real screen
// through it.
struct Editor {
    QMainWindow window;
    DrawApp* app = nullptr;

    Editor() {
        // A fixed size at the screen's origin gives every run the same layout.
        window.resize(1280, 800);
        window.move(0, 0);
        app = new DrawApp(window, {});
    }

    EditorScreenState& state() { return app->screen()->state(); }

    QWidget* canvas() const { return window.findChild<QWidget*>(QStringLiteral("canvasView")); }

    // A white 600x400 picture is loaded and its display rebuilt synchronously before the window
    // appears, and pendingFit asks for it to be fitted on the next rebuild; returns false if the
    // window is never exposed or never becomes active.
    bool show() {
        Raster white(600, 400, 3);
        state().baseImage = white;
        state().rebuildDisplaySync();
        state().pendingFit = true;
        state().rebuild();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Where an image point is on the screen.
    QPoint onScreen(QPointF imagePoint) {
        // View position is image point times scale plus translation; with scale 2 and translation
        // (40,30), image point (150,150) lands at (340,330) in the canvas, and mapToGlobal then
        // makes it a screen point.
        const QPointF inView =
            imagePoint * state().viewTransform->scale() + state().viewTransform->translation();
        return canvas()->mapToGlobal(inView.toPoint());
    }

    // Grabs the whole screen, so pixels can be read at the global points onScreen returns.
    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    bool moveTo(QPointF imagePoint) {
        const QPoint at = onScreen(imagePoint);
        return xdotool(
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }

    // Focuses the window by its native id with --sync, waiting until it has focus, and only then
    // sends the key; both commands must succeed.
    bool typeKey(const QString& key) {
        const QString id = QString::number(window.winId());
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) &&
               xdotool({QStringLiteral("key"), key});
    }
};

} // namespace

// Each test builds its own Editor and drives it only through xdotool and key names.
class TestAnnotationToolsX11 : public QObject {
    Q_OBJECT
private slots:
    void toolKeyThenDrag_data();
    void toolKeyThenDrag();
    void markersAreClickedInOrder();
    void typingInTheTextDialogLeavesTheToolAlone();
};

void TestAnnotationToolsX11::toolKeyThenDrag_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<Tool>("tool");
    // Where the ink shows during and after the drag from (150,150) to
    // (350,250): on the path, on the outline, or all over the box.
    QTest::addColumn<QPointF>("inked");
    // Rows with a null point skip the ink check.
    QTest::addColumn<int>("objects"); // made by the drag
    // Line, arrow, highlighter, pen and draw are checked at the drag's midpoint (250,200), the
    // rectangle on its left edge at x 150, the ellipse at the top of its box, and redaction inside
    // the box.
    QTest::newRow("l line") << "l" << Tool::line << QPointF(250, 200) << 1;
    QTest::newRow("a arrow") << "a" << Tool::arrow << QPointF(250, 200) << 1;
    QTest::newRow("r rectangle") << "r" << Tool::rectangle << QPointF(150, 200) << 1;
    QTest::newRow("e ellipse") << "e" << Tool::ellipse << QPointF(250, 150) << 1;
    QTest::newRow("h highlighter") << "h" << Tool::highlighter << QPointF(250, 200) << 1;
    QTest::newRow("p pen") << "p" << Tool::pen << QPointF(250, 200) << 1;
    QTest::newRow("x redact") << "x" << Tool::redact << QPointF(300, 170) << 1;
    QTest::newRow("b draw") << "b" << Tool::draw << QPointF(250, 200) << 0;
    QTest::newRow("u blur") << "u" << Tool::blur << QPointF() << 0;
    QTest::newRow("m pixelate") << "m" << Tool::pixelate << QPointF() << 0;
    QTest::newRow("w erase") << "w" << Tool::erase << QPointF() << 0;
    QTest::newRow("v select") << "v" << Tool::select << QPointF() << 0;
}

void TestAnnotationToolsX11::toolKeyThenDrag() {
    QFETCH(QString, key);
    QFETCH(Tool, tool);
    QFETCH(QPointF, inked);
    QFETCH(int, objects);
    Editor editor;
    QVERIFY(editor.show());
    // The canvas must hold the keyboard, and a positive zoom shows the fit has happened, before
    // onScreen is used.
    QTRY_COMPARE(QApplication::focusWidget(), editor.canvas());
    QTRY_VERIFY(editor.state().zoom > 0);

    // The letter is in the tool's tooltip, and typing it chooses the tool.
    const std::optional<char> letter = toolKey(tool);
    QVERIFY(letter);
    IconButton* button = editor.app->screen()->topBar()->toolButton(tool);
    QVERIFY(button->toolTip().contains(QStringLiteral("(%1)").arg(QChar(*letter))));
    // The tool is first set to a different one, select or draw, so that only the typed key can
    // make the later comparison pass.
    editor.state().tool = tool == Tool::select ? Tool::draw : Tool::select;
    editor.state().rebuild();
    QVERIFY(editor.typeKey(key));
    QTRY_COMPARE(editor.state().tool, tool);
    QTRY_VERIFY(button->isActive());

    const QImage before = editor.screen();
    QVERIFY(editor.moveTo({150, 150}));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Eight steps of (25,12.5), 15 ms apart, move the pointer from (150,150) to (350,250) with the
    // button held.
    for (int step = 1; step <= 8; ++step) {
        QVERIFY(editor.moveTo(QPointF(150, 150) + QPointF(200, 100) * step / 8.0));
        QTest::qWait(15);
    }
    // The pause lets the canvas repaint before the grab while the button is still down.
    QTest::qWait(150);
    const QImage during = editor.screen();
    during.save(QDir::temp().filePath(QStringLiteral("annotation-x11-%1-during.png").arg(key)));
    // Counting before the release shows that any new object comes from the mouse-up.
    const std::size_t madeBefore = editor.state().objects.size();
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_COMPARE(editor.state().objects.size(), madeBefore + std::size_t(objects));
    QTest::qWait(100);
    const QImage after = editor.screen();
    after.save(QDir::temp().filePath(QStringLiteral("annotation-x11-%1-after.png").arg(key)));

    if (!inked.isNull()) {
        // Each tool's own colour: red, the highlighter's yellow.
        const QRgb ink = editor.state().toolColors[std::size_t(tool)];
        QCOMPARE(ink, tool == Tool::highlighter ? palette::yellow : palette::red);
        const QPoint at = editor.onScreen(inked);
        // The point must change to the ink: not ink before the drag, ink while held and after
        // release.
        QVERIFY2(!near(before.pixel(at), ink), "ink before the drag");
        QVERIFY2(near(during.pixel(at), ink),
                 qPrintable(QStringLiteral("during: %1").arg(during.pixel(at), 8, 16)));
        QVERIFY2(near(after.pixel(at), ink),
                 qPrintable(QStringLiteral("after: %1").arg(after.pixel(at), 8, 16)));
    }
    if (objects > 0) {
        // A drag that made an object leaves one undo entry and selects that object.
        QCOMPARE(editor.state().undoStack.size(), std::size_t(1));
        QCOMPARE(editor.state().selectedId,
                 std::optional<qint64>(editor.state().objects.back()->id));
    }
}

void TestAnnotationToolsX11::markersAreClickedInOrder() {
    Editor editor;
    QVERIFY(editor.show());
    QTRY_COMPARE(QApplication::focusWidget(), editor.canvas());
    QVERIFY(editor.typeKey(QStringLiteral("n")));
    QTRY_COMPARE(editor.state().tool, Tool::marker);
    // Three clicks 100 image units apart, each followed by a pause, with the marker tool typed in
    // as n.
    for (const QPointF at : {QPointF(100, 100), QPointF(200, 100), QPointF(300, 100)}) {
        QVERIFY(editor.moveTo(at));
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QTest::qWait(120);
    }
    QTRY_COMPARE(editor.state().objects.size(), std::size_t(3));
    const QImage shown = editor.screen();
    shown.save(QDir::temp().filePath(QStringLiteral("annotation-x11-markers.png")));
    // Discs in the ink, with white numbers in the middle.
    QVERIFY(near(shown.pixel(editor.onScreen({100 - 15, 100})), palette::red));
    // Counts near-white pixels in the 17x17 square around the second marker's centre; more than 10
    // shows the number drawn there.
    int whitePixels = 0;
    for (int dy = -8; dy <= 8; ++dy) {
        for (int dx = -8; dx <= 8; ++dx) {
            whitePixels += near(shown.pixel(editor.onScreen({200.0 + dx, 100.0 + dy})),
                                qRgb(255, 255, 255), 30);
        }
    }
    QVERIFY2(whitePixels > 10, qPrintable(QString::number(whitePixels)));

    // Delete the second with the keyboard: the third reads 2.
    editor.state().selectedId = editor.state().objects[1]->id;
    QVERIFY(editor.typeKey(QStringLiteral("Delete")));
    QTRY_COMPARE(editor.state().objects.size(), std::size_t(2));
    QCOMPARE(editor.state().objects.back()->number, 2);
    QVERIFY(editor.typeKey(QStringLiteral("ctrl+z")));
    QTRY_COMPARE(editor.state().objects.size(), std::size_t(3));
    QCOMPARE(editor.state().objects.back()->number, 3);
}

// With the text tool a click opens the text field, and tool letters typed there become text;
// Return commits them as one object.
void TestAnnotationToolsX11::typingInTheTextDialogLeavesTheToolAlone() {
    Editor editor;
    QVERIFY(editor.show());
    QTRY_COMPARE(QApplication::focusWidget(), editor.canvas());
    QVERIFY(editor.typeKey(QStringLiteral("t")));
    QTRY_COMPARE(editor.state().tool, Tool::text);
    QVERIFY(editor.moveTo({100, 100}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_VERIFY(QApplication::focusWidget() &&
                QApplication::focusWidget()->objectName() == QStringLiteral("textField"));
    // Tool letters are text here.
    QVERIFY(editor.typeKey(QStringLiteral("r")));
    QVERIFY(editor.typeKey(QStringLiteral("e")));
    QVERIFY(editor.typeKey(QStringLiteral("Return")));
    QTRY_COMPARE(editor.state().objects.size(), std::size_t(1));
    QCOMPARE(editor.state().objects.back()->text, QStringLiteral("re"));
    QCOMPARE(editor.state().tool, Tool::text);

    // Back on the canvas (a click beside the picture gives it the keyboard,
    // as a user would) the letters choose tools again; Enter edits the text.
    QVERIFY(editor.moveTo({-20, 200}));
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE(QApplication::focusWidget(), editor.canvas());
    QCOMPARE(editor.state().objects.size(), std::size_t(1));
    QVERIFY(editor.typeKey(QStringLiteral("v")));
    QTRY_COMPARE(editor.state().tool, Tool::select);
    QVERIFY(editor.typeKey(QStringLiteral("Return")));
    QTRY_VERIFY(QApplication::focusWidget() &&
                QApplication::focusWidget()->objectName() == QStringLiteral("textField"));
    QVERIFY(editor.typeKey(QStringLiteral("ctrl+a")));
    QVERIFY(editor.typeKey(QStringLiteral("x")));
    QVERIFY(editor.typeKey(QStringLiteral("Return")));
    QTRY_COMPARE(editor.state().objects.back()->text, QStringLiteral("x"));
    // The second undo entry is the edit made by Return under the select tool.
    QCOMPARE(editor.state().undoStack.size(), std::size_t(2));
    QCOMPARE(editor.state().tool, Tool::select);

    // A double click on the text opens it too.
    QTRY_VERIFY(!editor.app->screen()->modalDialogOpen());
    // With no selection, only the double click can open the text.
    editor.state().selectedId.reset();
    QVERIFY(editor.moveTo({110, 120}));
    // Two clicks 80 ms apart make the double click.
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                     QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
    QTRY_VERIFY(QApplication::focusWidget() &&
                QApplication::focusWidget()->objectName() == QStringLiteral("textField"));
    QVERIFY(editor.typeKey(QStringLiteral("ctrl+a")));
    QVERIFY(editor.typeKey(QStringLiteral("y")));
    QVERIFY(editor.typeKey(QStringLiteral("Return")));
    QTRY_COMPARE(editor.state().objects.back()->text, QStringLiteral("y"));
    QCOMPARE(editor.state().objects.size(), std::size_t(1));
    // The double-click edit changes the same object and adds a third undo entry.
    QCOMPARE(editor.state().undoStack.size(), std::size_t(3));
}

QTEST_MAIN(TestAnnotationToolsX11)
#include "test_annotation_tools_x11.moc"
