// The capture's selection without its windows: drags, handles, moves, the
// arrow keys, the screen's edges and the window picked by a click.
#include "editor/region_selection.h"

#include <QTest>

namespace {

using Part = RegionSelection::Part;

// A 1920 x 1080 desktop of two monitors side by side, with two windows:
// a large one and a small one on top of it.
const QRect desktop(0, 0, 1920, 1080);
// The two monitors split the desktop at x = 960 with no gap, so every desktop point lies on
// exactly one of them.
const QRect leftMonitor(0, 0, 960, 1080);
const QRect rightMonitor(960, 0, 960, 1080);
// smallWindow (300..500 by 200..350) lies wholly inside largeWindow (100..900 by 100..700);
// makeSelection passes it first, and the click rows expect it to win where the two overlap.
const QRect smallWindow(300, 200, 200, 150);
const QRect largeWindow(100, 100, 800, 600);

// Each test builds a fresh selection from the same desktop, windows (small before large) and
// monitors, so no state carries over between rows.
RegionSelection makeSelection() {
    return RegionSelection(desktop, {smallWindow, largeWindow}, {leftMonitor, rightMonitor});
}

// One step of a gesture, as the widgets forward it.
struct Step {
    // The same `at` field is read as a position for press, move and release, and as a (dx, dy)
    // offset for nudge.
    enum Kind { press, move, release, nudge } kind;
    QPoint at; // press, move, release: the position; nudge: (dx, dy)
};

// Steps are replayed in list order with no checks in between, so each row's list must itself be a
// complete, well-ordered gesture.
void play(RegionSelection& selection, const QList<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::press:
            selection.press(step.at);
            break;
        case Step::move:
            selection.moveTo(step.at);
            break;
        case Step::release:
            selection.release(step.at);
            break;
        case Step::nudge:
            selection.nudge(step.at.x(), step.at.y());
            break;
        }
    }
}

// The leading move puts the pointer at `from` before the press, as a real pointer would be, and
// the midpoint move makes the drag pass through an intermediate position; for (150, 120) to (250,
// 170) that midpoint is (200, 145).
QList<Step> drag(QPoint from, QPoint to) {
    return {{Step::move, from},
            {Step::press, from},
            {Step::move, (from + to) / 2},
            {Step::move, to},
            {Step::release, to}};
}

} // namespace

// Registering QList<Step> lets it be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(QList<Step>)

class TestRegionSelection : public QObject {
    Q_OBJECT
private slots:
    void gestures_data();
    void gestures();
    void partsUnderThePointer_data();
    void partsUnderThePointer();
    void nudgeMovesThePointerWithoutADrag();
    void enterWithoutASelectionTakesTheWindowUnderThePointer();
    void nothingIsSelectedBeforeTheFirstGesture();
};

void TestRegionSelection::gestures_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QRect>("expected");

    // The width and height are the plain coordinate differences (250 - 150 = 100, 170 - 120 = 50),
    // so the ends act as grid lines, not as pixels counted inclusively.
    QTest::newRow("drag right and down")
        << drag({150, 120}, {250, 170}) << QRect(150, 120, 100, 50);
    // Dragging in the opposite direction must normalize to the same top-left corner and size.
    QTest::newRow("drag left and up selects the same pixels")
        << drag({250, 170}, {150, 120}) << QRect(150, 120, 100, 50);
    // The end (2500, 1500) is clamped to the desktop's corner (1920, 1080), leaving 1920 - 1800 =
    // 120 by 1080 - 1000 = 80.
    QTest::newRow("drag past the screen's edge stops at it")
        << drag({1800, 1000}, {2500, 1500}) << QRect(1800, 1000, 120, 80);
    // A negative end is clamped to (0, 0), so the start corner (40, 30) becomes the size.
    QTest::newRow("drag past the top-left corner")
        << drag({40, 30}, {-200, -90}) << QRect(0, 0, 40, 30);
    // The drag crosses x = 960 unchanged, so only the whole desktop bounds a drag, not a single
    // monitor.
    QTest::newRow("a drag across both monitors")
        << drag({900, 500}, {1000, 600}) << QRect(900, 500, 100, 100);

    // The arrow keys while the button is held move the dragged corner.
    QTest::newRow("nudge the dragged corner by one") << QList<Step>{{Step::press, {100, 100}},
                                                                    {Step::move, {200, 150}},
                                                                    {Step::nudge, {1, 0}},
                                                                    {Step::nudge, {0, -1}},
                                                                    {Step::release, {201, 149}}}
                                                     << QRect(100, 100, 101, 49);
    // The corner at (200, 150) moves by (10, 0) and then (0, 10) to (210, 160); the release there
    // leaves 110 by 60.
    QTest::newRow("nudge by ten (Shift)") << QList<Step>{{Step::press, {100, 100}},
                                                         {Step::move, {200, 150}},
                                                         {Step::nudge, {10, 0}},
                                                         {Step::nudge, {0, 10}},
                                                         {Step::release, {210, 160}}}
                                          << QRect(100, 100, 110, 60);
    // With no move after the press, the first nudge already moves the corner from (100, 100):
    // after (1, 0) and (0, 1) it is at (101, 101), giving a 1 by 1 region rather than a click.
    QTest::newRow("nudge before any motion starts the drag at once")
        << QList<Step>{{Step::press, {100, 100}},
                       {Step::nudge, {1, 0}},
                       {Step::nudge, {0, 1}},
                       {Step::release, {101, 101}}}
        << QRect(100, 100, 1, 1);
    // The corner (1915, 1075) plus (10, 10) would be (1925, 1085); it is clamped to (1920, 1080),
    // giving 20 by 10.
    QTest::newRow("nudge stops at the screen's edge") << QList<Step>{{Step::press, {1900, 1070}},
                                                                     {Step::move, {1915, 1075}},
                                                                     {Step::nudge, {10, 10}},
                                                                     {Step::release, {1920, 1080}}}
                                                      << QRect(1900, 1070, 20, 10);

    // After the first drag: the eight handles and a move from inside.
    const QList<Step> first = drag({200, 200}, {400, 300});
    // `first` leaves 200,200 to 400,300; pressing at (401, 302), near but not on the corner, still
    // takes the bottom-right handle, and moving it to (450, 350) gives 250 by 150.
    QTest::newRow("bottom-right handle")
        << first + drag({401, 302}, {450, 350}) << QRect(200, 200, 250, 150);
    // The top-left corner moves to (150, 180) while the bottom-right stays at (400, 300): 250 by
    // 120.
    QTest::newRow("top-left handle")
        << first + drag({198, 199}, {150, 180}) << QRect(150, 180, 250, 120);
    // Right edge to 420 and top edge to 190, with left 200 and bottom 300 kept: 220 by 110.
    QTest::newRow("top-right handle")
        << first + drag({400, 200}, {420, 190}) << QRect(200, 190, 220, 110);
    // Left edge to 180 and bottom edge to 320: 220 by 120.
    QTest::newRow("bottom-left handle")
        << first + drag({200, 300}, {180, 320}) << QRect(180, 200, 220, 120);
    // The pointer also moves from y 250 to 270, but a side handle ignores that axis, so only the
    // left edge goes to 100.
    QTest::newRow("left side moves only the left edge")
        << first + drag({203, 250}, {100, 270}) << QRect(100, 200, 300, 100);
    // The right edge goes to 500 and the vertical motion to 240 is ignored.
    QTest::newRow("right side") << first + drag({400, 260}, {500, 240})
                                << QRect(200, 200, 300, 100);
    // The press at y = 196 is 4 above the top edge, inside the reach, and the top edge moves to
    // 150.
    QTest::newRow("top side") << first + drag({300, 196}, {330, 150}) << QRect(200, 150, 200, 150);
    // The bottom edge goes to 320 and the horizontal motion to 280 is ignored.
    QTest::newRow("bottom side") << first + drag({300, 300}, {280, 320})
                                 << QRect(200, 200, 200, 120);
    // The right edge dragged to x = 150 passes the left edge at 200, so the region becomes
    // 150..200, 50 wide.
    QTest::newRow("a handle dragged across the opposite side flips the region")
        << first + drag({400, 250}, {150, 250}) << QRect(150, 200, 50, 100);
    // A press inside moves the whole region by the drag's offset (50, 30) while keeping its 200 by
    // 100 size.
    QTest::newRow("drag inside moves it")
        << first + drag({300, 250}, {350, 280}) << QRect(250, 230, 200, 100);
    // The offset (-800, 1750) is clamped so that the left edge stops at 0 and the bottom at 1080;
    // with the height kept, the top is 980.
    QTest::newRow("a move stops at the screen's edge, keeping the size")
        << first + drag({300, 250}, {-500, 2000}) << QRect(0, 980, 200, 100);
    // A press on the corner (400, 300) followed by nudges of (2, -10) in total puts it at (402,
    // 290), giving 202 by 90.
    QTest::newRow("a handle nudged with the keys while held")
        << first + QList<Step>{{Step::press, {400, 300}},
                               {Step::nudge, {1, 0}},
                               {Step::nudge, {1, 0}},
                               {Step::nudge, {0, -10}},
                               {Step::release, {402, 290}}}
        << QRect(200, 200, 202, 90);
    // (600, 600) lies outside the region and beyond the handles' reach, so the press starts a new
    // selection and does not resize the old one.
    QTest::newRow("a new drag outside starts a new selection")
        << first + drag({600, 600}, {700, 650}) << QRect(600, 600, 100, 50);

    // A click without a drag picks the window under it.
    QTest::newRow("click on the small window on top")
        << QList<Step>{{Step::press, {350, 250}}, {Step::release, {350, 250}}} << smallWindow;
    // (150, 650) lies in the large window but outside the small one.
    QTest::newRow("click on the large window beside the small one")
        << QList<Step>{{Step::press, {150, 650}}, {Step::release, {150, 650}}} << largeWindow;
    // The pointer wanders 2 to 3 pixels between press and release, which must stay within the
    // click's slop.
    QTest::newRow("a trembling click is a click") << QList<Step>{{Step::press, {150, 650}},
                                                                 {Step::move, {152, 648}},
                                                                 {Step::release, {153, 651}}}
                                                  << largeWindow;
    // (1500, 900) is in no window, so the monitor containing it, 960..1920, is picked.
    QTest::newRow("click where no window is takes that monitor")
        << QList<Step>{{Step::press, {1500, 900}}, {Step::release, {1500, 900}}} << rightMonitor;
    // Without a selection, (300, 250) would pick the small window; with one, a click inside leaves
    // the region as it is.
    QTest::newRow("a click inside the selection keeps it")
        << first + QList<Step>{{Step::press, {300, 250}}, {Step::release, {300, 250}}}
        << QRect(200, 200, 200, 100);
    // A press on a handle with a 1-pixel tremble before the release neither resizes the region nor
    // picks a window.
    QTest::newRow("a click on a handle keeps it")
        << first + QList<Step>{{Step::press, {400, 300}}, {Step::release, {401, 301}}}
        << QRect(200, 200, 200, 100);
    // The click picks the small window, whose bottom-right corner (500, 350) then acts as a
    // handle; dragging it to (520, 380) gives 220 by 180.
    QTest::newRow("a picked window gets handles")
        << QList<Step>{{Step::press, {350, 250}}, {Step::release, {350, 250}}} +
               drag({500, 350}, {520, 380})
        << QRect(300, 200, 220, 180);
}

// Every row ends with a release, so dragging() must be false, and both the stored selection and
// the accepted region must equal the expected rectangle.
void TestRegionSelection::gestures() {
    QFETCH(QList<Step>, steps);
    QFETCH(QRect, expected);
    RegionSelection selection = makeSelection();
    play(selection, steps);
    QVERIFY(!selection.dragging());
    QVERIFY(selection.selection().has_value());
    QCOMPARE(*selection.selection(), expected);
    QCOMPARE(selection.acceptedRegion(), expected);
}

// The reach is inclusive: 8 pixels outside an edge still counts (y = 192), while 9 does not (y =
// 191).
void TestRegionSelection::partsUnderThePointer_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Part>("part");
    // The selection is 200,200 to 400,300 (grid lines); the reach is 8.
    QTest::newRow("top-left corner") << QPoint(195, 205) << Part::topLeft;
    QTest::newRow("top side") << QPoint(300, 192) << Part::top;
    // (407, 193) is 7 beyond both the right and the top edge, so it is inside both reaches and
    // counts as the corner.
    QTest::newRow("top-right corner") << QPoint(407, 193) << Part::topRight;
    QTest::newRow("right side") << QPoint(404, 250) << Part::right;
    QTest::newRow("bottom-right corner") << QPoint(400, 300) << Part::bottomRight;
    QTest::newRow("bottom side") << QPoint(250, 308) << Part::bottom;
    // A point just inside the rectangle near a corner counts as that corner, not as inside.
    QTest::newRow("bottom-left corner") << QPoint(201, 299) << Part::bottomLeft;
    QTest::newRow("left side") << QPoint(200, 260) << Part::left;
    QTest::newRow("inside") << QPoint(300, 250) << Part::inside;
    // x = 500 is 100 past the right edge, far beyond the reach.
    QTest::newRow("outside") << QPoint(500, 250) << Part::none;
    QTest::newRow("just beyond the reach") << QPoint(300, 191) << Part::none;
}

// Before any selection every point is outside, so partAt is checked for none first and again after
// the drag.
void TestRegionSelection::partsUnderThePointer() {
    QFETCH(QPoint, at);
    QFETCH(Part, part);
    RegionSelection selection = makeSelection();
    QCOMPARE(selection.partAt(at), Part::none);
    play(selection, drag({200, 200}, {400, 300}));
    QCOMPARE(selection.partAt(at), part);
}

// Without a press, nudge moves only the pointer and returns its new position, clamped to the
// desktop: 101 - 200 would give -99, which becomes 0.
void TestRegionSelection::nudgeMovesThePointerWithoutADrag() {
    RegionSelection selection = makeSelection();
    selection.moveTo({100, 100});
    QCOMPARE(selection.nudge(1, 0), QPoint(101, 100));
    QCOMPARE(selection.nudge(0, -10), QPoint(101, 90));
    QCOMPARE(selection.nudge(-200, 0), QPoint(0, 90));
    QCOMPARE(selection.pointer(), QPoint(0, 90));
    // Moving the pointer selects nothing.
    QVERIFY(!selection.selection());
}

// With nothing selected, the accepted region follows the pointer: the window under it, or else the
// monitor under it, as at (1000, 10).
void TestRegionSelection::enterWithoutASelectionTakesTheWindowUnderThePointer() {
    RegionSelection selection = makeSelection();
    selection.moveTo({320, 220});
    QCOMPARE(selection.acceptedRegion(), smallWindow);
    selection.moveTo({1000, 10});
    QCOMPARE(selection.acceptedRegion(), rightMonitor);
    // A window reaching past the screens is cut to them.
    RegionSelection offScreen(desktop, {QRect(-50, 1000, 300, 300)});
    // This selection is built with a window list only; the window spanning -50..250 by 1000..1300
    // is cut to 0..250 by 1000..1080, which is 250 by 80.
    offScreen.moveTo({10, 1050});
    QCOMPARE(offScreen.acceptedRegion(), QRect(0, 1000, 250, 80));
}

// A press starts dragging at once, but a move of (2, 1) stays within the slop and creates no
// selection.
void TestRegionSelection::nothingIsSelectedBeforeTheFirstGesture() {
    RegionSelection selection = makeSelection();
    QVERIFY(!selection.selection());
    QVERIFY(!selection.dragging());
    selection.press({100, 100});
    QVERIFY(selection.dragging());
    selection.moveTo({102, 101});
    // Within the click's slop nothing is selected yet.
    QVERIFY(!selection.selection());
}

QTEST_MAIN(TestRegionSelection)
#include "test_region_selection.moc"
