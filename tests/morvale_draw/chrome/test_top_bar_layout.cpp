/*
 * Checks the editor screen's surroundings of the canvas: the window title that DrawApp sets, the
 * exact places of top bar, tool sidebar, canvas area and object panel in a 1700 by 800 screen, and
 * that clicks on chrome controls leave keyboard focus on the canvas.
 */
#include "chrome/canvas_area.h"
#include "chrome/color_dot.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/object_panel.h"
#include "chrome/tool_sidebar.h"
#include "chrome/top_bar.h"
#include "editor/editor_screen_state.h"

#include <QMainWindow>
#include <QSlider>
#include <QTest>

// The regions of the editor screen around the canvas, and what they leave to it.
class TestTopBarLayout : public QObject {
    Q_OBJECT
private slots:
    void windowIsTitledAfterTheEditor();
    void regionsSitAroundTheCanvas();
    void chromeLeavesTheKeyboardToTheCanvas();
};

void TestTopBarLayout::windowIsTitledAfterTheEditor() {
    QMainWindow window;
    new DrawApp(window, {});
    QCOMPARE(window.windowTitle(), QStringLiteral("morvale-draw"));
}

void TestTopBarLayout::regionsSitAroundTheCanvas() {
    EditorScreen screen;
    // Wide enough for the whole row (the reading commands made it longer
    // than 1440); narrower windows wrap the bar to two rows.
    screen.resize(1700, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));

    const QRect bar = screen.topBar()->geometry();
    // The bar spans the full width on a single row, one pixel taller than TopBar::rowHeight.
    QCOMPARE(bar, QRect(0, 0, 1700, TopBar::rowHeight + 1));
    const QRect sidebar = screen.sidebar()->geometry();
    const QRect canvas = screen.canvasArea()->geometry();
    const QRect panel = screen.objectPanel()->geometry();
    // Below the bar the 64-wide sidebar and 160-wide panel take the edges, so the canvas gets 1700
    // - 64 - 160 = 1476 pixels and the height left under the bar.
    QCOMPARE(sidebar, QRect(0, bar.bottom() + 1, 64, 800 - bar.height()));
    QCOMPARE(panel, QRect(1700 - 160, bar.bottom() + 1, 160, 800 - bar.height()));
    QCOMPARE(canvas, QRect(64, bar.bottom() + 1, 1700 - 64 - 160, 800 - bar.height()));
}

void TestTopBarLayout::chromeLeavesTheKeyboardToTheCanvas() {
    EditorScreen screen;
    EditorScreenState& state = screen.state();
    state.baseImage = Raster(64, 48, 3);
    state.rebuildDisplaySync();
    state.tool = Tool::line;
    state.rebuild();
    screen.resize(1200, 800);
    screen.show();
    // Focus only sticks in an active window, so exposure alone is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    CanvasView* canvas = screen.canvasArea()->view();
    canvas->setFocus();
    QVERIFY(canvas->hasFocus());

    // A tool button, a colour dot, the width slider and zoom-in are each clicked; none of them may
    // take focus away from the canvas.
    QTest::mouseClick(screen.topBar()->toolButton(Tool::arrow), Qt::LeftButton);
    QTest::mouseClick(screen.sidebar()->findChildren<ColorDot*>().last(), Qt::LeftButton);
    QSlider* width = screen.sidebar()->widthSection()->slider();
    QTest::mouseClick(width, Qt::LeftButton, Qt::NoModifier, QPoint(width->width() / 2, 10));
    QTest::mouseClick(screen.topBar()->findChild<IconButton*>(QStringLiteral("zoomInButton")),
                      Qt::LeftButton);
    // The tool changing from line to arrow shows the clicks did reach their controls.
    QCOMPARE(state.tool, Tool::arrow);
    QVERIFY(canvas->hasFocus());
}

QTEST_MAIN(TestTopBarLayout)
#include "test_top_bar_layout.moc"
