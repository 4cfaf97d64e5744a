/*
 * Tests how the editor answers the pointer: taps, pans and the text dialog, sent straight to
 * EditorScreenState's onTapUp, onPanStart, onPanUpdate, onPanEnd and onTextTap. Each test builds
 * an Editor helper that owns a state wired to a FakeEditorUi and a Shift reader, gives it a
 * background and puts objects straight into state.objects. The test then checks the selection,
 * object points, the undo stack, unsavedChanges and how many times `changed` fired. Brush tests
 * apply the expected blur dabs to a copy with applyBlur and compare the two pictures pixel for
 * pixel, so a dab's place and count both show.
 */
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/brushes.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QCoroTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>

// Lets Tool and ObjectType serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Two rasters match when their QImages compare equal, which for QImage means the same size, format
// and pixels.
bool sameRasters(const Raster& a, const Raster& b) {
    return a.image() == b.image();
}

// An editor with a background, answering its dialogs from a FakeEditorUi,
// with Shift under the test's control.
struct Editor {
    EditorScreenState state;
    FakeEditorUi ui;
    // Read through state.shiftHeld at every call rather than copied once, so a test can change it
    // in the middle of a drag.
    bool shift = false;

    // A 400 x 300, four-channel background unless the test passes its own.
    explicit Editor(Raster background = Raster(400, 300, 4)) {
        state.setUi(&ui);
        state.setUp();
        state.baseImage = std::move(background);
        // The lambda captures `this`, so a copied or moved Editor would still read the original's
        // flag.
        state.shiftHeld = [this] { return shift; };
    }
    // Detaches the fake UI first: members are destroyed in reverse order, so `ui` goes before
    // `state` and the state must not be left pointing at it.
    ~Editor() { state.setUi(nullptr); }

    // Appends straight to the object list, so no history entry is made and nothing is marked
    // unsaved; the object added last lies on top. Every object gets palette::green.
    DrawObjectPtr add(ObjectType type, QPointF start, QPointF end, double size = 3,
                      QString text = {}) {
        auto object =
            std::make_shared<DrawObject>(type, start, end, palette::green, size, std::move(text));
        state.objects.push_back(object);
        return object;
    }
    void select(const DrawObjectPtr& object) { state.selectedId = object->id; }

    // The first point is the press and the rest are updates before the release; a one-point list
    // is just a press and a release. The list must not be empty, since its first element is read
    // unchecked.
    void drag(std::initializer_list<QPointF> points) {
        auto point = points.begin();
        state.onPanStart(*point);
        for (++point; point != points.end(); ++point) {
            state.onPanUpdate(*point);
        }
        state.onPanEnd();
    }
};

// Answers the text dialog only after a while, so the editor can go away
// while it waits.
class SlowUi : public FakeEditorUi {
public:
    // Records the title, then waits 20 ms before answering "late", leaving time for the editor to
    // be torn down while the question is open.
    QCoro::Task<std::optional<QString>> askText(QString title) override {
        questions << title;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return QStringLiteral("late");
    }
};

} // namespace

class TestPointerTools : public QObject {
    Q_OBJECT
private slots:
    void tapSelectsTheTopmostHitOrNothing();
    void tapWithShapeOrBrushToolDoesNothing_data();
    void tapWithShapeOrBrushToolDoesNothing();
    void tapTextToolPlacesText();
    void textDialogAnswers_data();
    void textDialogAnswers();
    void textPlacedAfterTearDownIsDropped();
    void endpointGrab_data();
    void endpointGrab();
    void dragOnUnselectedObjectSelectsAndMovesIt();
    void dragOnEmptyCanvasClearsSelectionAndMovesNothing();
    void grabbedObjectRecordsHistoryEvenWithoutMoving();
    void textStartSquareMovesOnlyTheStart();
    void shiftSnapsTheDraggedEndpoint_data();
    void shiftSnapsTheDraggedEndpoint();
    void shiftIsReadAtEachUpdate();
    void shapeDragMakesOneObjectAtTheEnd_data();
    void shapeDragMakesOneObjectAtTheEnd();
    void createShapeObjectWithOtherToolsMakesNothing();
    void brushStepping_data();
    void brushStepping();
    void brushStrokeHistoryAndDisplay_data();
    void brushStrokeHistoryAndDisplay();
    void eventsWithoutBackgroundAreIgnored_data();
    void eventsWithoutBackgroundAreIgnored();
};

void TestPointerTools::tapSelectsTheTopmostHitOrNothing() {
    Editor editor;
    // Added second, so the line lies above the rectangle.
    const auto below = editor.add(ObjectType::rectangle, {50, 50}, {150, 150});
    const auto above = editor.add(ObjectType::line, {0, 50}, {300, 50});
    QSignalSpy rebuilds(&editor.state, &EditorScreenState::changed);

    // This point is on the line and on the rectangle's top edge; the object on top wins.
    editor.state.onTapUp({100, 50}); // on both
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(above->id));
    editor.state.onTapUp({50, 100}); // only the rectangle's left side
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(below->id));
    editor.state.onTapUp({100, 100}); // inside the rectangle: its outline only counts
    QCOMPARE(editor.state.selectedId, std::nullopt);

    // Each of the three taps fires `changed` once, including the one that clears the selection.
    QCOMPARE(rebuilds.count(), 3);
    // Choosing or clearing a selection records no history and leaves the picture unsaved-free.
    QVERIFY(editor.state.undoStack.empty());
    QVERIFY(!editor.state.unsavedChanges);
}

void TestPointerTools::tapWithShapeOrBrushToolDoesNothing_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("line") << Tool::line;
    QTest::newRow("arrow") << Tool::arrow;
    QTest::newRow("rectangle") << Tool::rectangle;
    QTest::newRow("draw") << Tool::draw;
    QTest::newRow("blur") << Tool::blur;
    QTest::newRow("pixelate") << Tool::pixelate;
    QTest::newRow("erase") << Tool::erase;
}

void TestPointerTools::tapWithShapeOrBrushToolDoesNothing() {
    QFETCH(Tool, tool);
    // A noise background, so any dab a tap made would change pixels and fail the comparison.
    Editor editor(noiseRaster(100, 100, 4, 1));
    // Snapshot of the background before the taps, to compare against afterwards.
    const Raster before = editor.state.baseImage->detachedCopy();
    const auto line = editor.add(ObjectType::line, {0, 50}, {100, 50});
    editor.select(line);
    editor.state.tool = tool;
    QSignalSpy rebuilds(&editor.state, &EditorScreenState::changed);

    editor.state.onTapUp({50, 50});
    editor.state.onTapUp({10, 10});

    // With these tools a tap fires nothing at all: no selection change, no dab, no text question.
    QCOMPARE(rebuilds.count(), 0);
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(line->id));
    QVERIFY(sameRasters(*editor.state.baseImage, before));
    QVERIFY(editor.state.undoStack.empty());
    QVERIFY(editor.ui.questions.isEmpty());
}

void TestPointerTools::tapTextToolPlacesText() {
    Editor editor;
    editor.state.tool = Tool::text;
    editor.state.color = palette::yellow;
    editor.ui.textAnswers.push_back(QStringLiteral("Hello"));
    // A tap with the text tool starts the dialog and the placing without being awaited here.
    editor.state.onTapUp({40.5, 60.25});
    // The dialog and the placing run on by themselves; wait for the object.
    QTRY_COMPARE(editor.state.objects.size(), std::size_t(1));
    QCOMPARE(editor.ui.questions, QStringList{QStringLiteral("Enter text")});
    const DrawObjectPtr text = editor.state.objects.back();
    QCOMPARE(text->type, ObjectType::text);
    // Start and end both sit at the tap point, fractions kept as given.
    QCOMPARE(text->start, QPointF(40.5, 60.25));
    QCOMPARE(text->end, QPointF(40.5, 60.25));
    QCOMPARE(text->color, palette::yellow);
    // Size 3 here; strokeWidth is left at whatever setUp gives it.
    QCOMPARE(text->size, 3.0);
    QCOMPARE(text->text, QStringLiteral("Hello"));
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(text->id));
    // The tool stays on text after placing, ready for the next tap.
    QCOMPARE(editor.state.tool, Tool::text);
}

void TestPointerTools::textDialogAnswers_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("placed");
    QTest::newRow("text") << std::optional<QString>(QStringLiteral("Note")) << true;
    // Whitespace-only text is placed without trimming; an empty answer and a cancelled dialog
    // (nullopt) place nothing.
    QTest::newRow("blanks are kept as they are")
        << std::optional<QString>(QStringLiteral("   ")) << true;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    QTest::newRow("cancelled") << std::optional<QString>() << false;
}

void TestPointerTools::textDialogAnswers() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, placed);
    Editor editor;
    editor.state.tool = Tool::text;
    const auto existing = editor.add(ObjectType::line, {0, 0}, {10, 10});
    editor.select(existing);
    editor.ui.textAnswers.push_back(answer);

    // Awaits the text tap itself, so the dialog and placing are done before the checks.
    QCoro::waitFor(editor.state.onTextTap({5, 6}));

    QCOMPARE(editor.ui.questions, QStringList{QStringLiteral("Enter text")});
    QCOMPARE(editor.state.objects.size(), std::size_t(placed ? 2 : 1));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(placed ? 1 : 0));
    QCOMPARE(editor.state.unsavedChanges, placed);
    if (placed) {
        // The history entry was taken before the text was added.
        QCOMPARE(editor.state.undoStack.back().objectsCopy.size(), std::size_t(1));
        QCOMPARE(editor.state.objects.back()->text, *answer);
        QCOMPARE(editor.state.selectedId, std::optional<qint64>(editor.state.objects.back()->id));
    } else {
        // When nothing is placed, the earlier selection is left alone.
        QCOMPARE(editor.state.selectedId, std::optional<qint64>(existing->id));
    }
}

void TestPointerTools::textPlacedAfterTearDownIsDropped() {
    EditorScreenState state;
    SlowUi ui;
    state.setUi(&ui);
    state.setUp();
    state.baseImage = Raster(50, 50, 3);
    // The task is started but not awaited, so the text question is still waiting for its answer.
    QCoro::Task<> placing = state.onTextTap({1, 2});
    // Tear down while the slow dialog is still waiting.
    state.tearDown();
    QCoro::waitFor(std::move(placing));
    // The question was asked once, yet the late answer adds no object and no history.
    QCOMPARE(ui.questions.size(), 1);
    QVERIFY(state.objects.empty());
    QVERIFY(state.undoStack.empty());
}

void TestPointerTools::endpointGrab_data() {
    QTest::addColumn<double>("lineSize");
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<std::optional<QString>>("handle");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<bool>("lineStaysSelected");

    const std::optional<QString> none;
    const std::optional<QString> start = QStringLiteral("start");
    const std::optional<QString> end = QStringLiteral("end");
    // The selected line runs from (100, 100) to (200, 100).
    QTest::newRow("11.9 from start reshapes")
        << 3.0 << QPointF(88.1, 100) << QPointF(90, 80) << start << QPointF(90, 80)
        << QPointF(200, 100) << true;
    QTest::newRow("11.9 from end, off the line")
        << 3.0 << QPointF(200, 111.9) << QPointF(210, 130) << end << QPointF(100, 100)
        << QPointF(210, 130) << true;
    QTest::newRow("12 from start, on a thick line, moves it")
        << 10.0 << QPointF(100, 112) << QPointF(110, 117) << none << QPointF(110, 105)
        << QPointF(210, 105) << true;
    QTest::newRow("12 from start, off a thin line, acts on what is below")
        << 3.0 << QPointF(88, 100) << QPointF(98, 110) << none << QPointF(100, 100)
        << QPointF(200, 100) << false;
    QTest::newRow("start under another object is still grabbed")
        << 3.0 << QPointF(105, 100) << QPointF(100, 150) << start << QPointF(100, 150)
        << QPointF(200, 100) << true;
}

void TestPointerTools::endpointGrab() {
    QFETCH(double, lineSize);
    QFETCH(QPointF, press);
    QFETCH(QPointF, to);
    QFETCH(std::optional<QString>, handle);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(bool, lineStaysSelected);

    Editor editor;
    // A picture below the line's start (left of it) and one above its start.
    const auto below = editor.add(ObjectType::image, {60, 80}, {95, 120});
    const auto line = editor.add(ObjectType::line, {100, 100}, {200, 100}, lineSize);
    // Spans x 103 to 110, y 95 to 105, covering the line's start region near (105, 100).
    const auto above = editor.add(ObjectType::image, {103, 95}, {110, 105});
    editor.select(line);
    const QPointF belowStart = below->start;

    editor.state.onPanStart(press);
    QCOMPARE(editor.state.activeHandle, handle);
    QCOMPARE(editor.state.dragAnchor, std::optional<QPointF>(press));
    // The history entry is taken at the press, before any movement.
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    editor.state.onPanUpdate(to);
    editor.state.onPanEnd();

    QCOMPARE(line->start, start);
    QCOMPARE(line->end, end);
    // Release clears the anchor and the grabbed handle.
    QVERIFY(!editor.state.dragAnchor);
    QVERIFY(!editor.state.activeHandle);
    if (lineStaysSelected) {
        QCOMPARE(editor.state.selectedId, std::optional<qint64>(line->id));
        QCOMPARE(below->start, belowStart);
    } else {
        QCOMPARE(editor.state.selectedId, std::optional<qint64>(below->id));
        // The picture below moves by the whole drag, last point minus press: (10, 10).
        QCOMPARE(below->start, belowStart + (to - press));
    }
    // The object on top of the line's start is never moved.
    QCOMPARE(above->start, QPointF(103, 95));
}

void TestPointerTools::dragOnUnselectedObjectSelectsAndMovesIt() {
    Editor editor;
    const auto rectangle = editor.add(ObjectType::rectangle, {50, 50}, {150, 100});
    const auto other = editor.add(ObjectType::line, {300, 0}, {300, 200});
    editor.select(other);

    // Pressing on the rectangle's left edge selects it; it then moves by the last point minus the
    // press, (20, 20), so (50, 50) becomes (70, 70).
    editor.drag({{50, 75}, {60, 80}, {70, 95}});

    QCOMPARE(editor.state.selectedId, std::optional<qint64>(rectangle->id));
    QCOMPARE(rectangle->start, QPointF(70, 70));
    QCOMPARE(rectangle->end, QPointF(170, 120));
    QCOMPARE(other->start, QPointF(300, 0));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    // The entry holds the picture from before the move.
    QCOMPARE(editor.state.undoStack.back().objectsCopy.front()->start, QPointF(50, 50));
    QVERIFY(editor.state.unsavedChanges);
}

void TestPointerTools::dragOnEmptyCanvasClearsSelectionAndMovesNothing() {
    Editor editor;
    const auto line = editor.add(ObjectType::line, {0, 0}, {100, 0});
    editor.select(line);
    QSignalSpy rebuilds(&editor.state, &EditorScreenState::changed);

    // The press hits nothing, so the selection clears; the drag later crossing the line at (5, 0)
    // does not pick it up.
    editor.drag({{200, 200}, {210, 220}, {5, 0}});

    QCOMPARE(editor.state.selectedId, std::nullopt);
    QCOMPARE(line->start, QPointF(0, 0));
    QCOMPARE(line->end, QPointF(100, 0));
    QVERIFY(editor.state.undoStack.empty());
    QVERIFY(!editor.state.unsavedChanges);
    // Only the deselection fires `changed`; the empty drag adds none.
    QCOMPARE(rebuilds.count(), 1);
}

void TestPointerTools::grabbedObjectRecordsHistoryEvenWithoutMoving() {
    Editor editor;
    const auto line = editor.add(ObjectType::line, {0, 100}, {300, 100});
    editor.select(line);
    // A press on the selected line's body with no update still records an entry.
    editor.drag({{150, 100}});
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    // (300, 105) is 5 px from the end, so the end handle is grabbed; again no update, so both
    // points stay.
    editor.drag({{300, 105}});
    QCOMPARE(editor.state.undoStack.size(), std::size_t(2));
    QCOMPARE(line->start, QPointF(0, 100));
    QCOMPARE(line->end, QPointF(300, 100));
}

void TestPointerTools::textStartSquareMovesOnlyTheStart() {
    Editor editor;
    const auto text = editor.add(ObjectType::text, {100, 100}, {100, 100}, 3, QStringLiteral("Hi"));
    editor.select(text);

    // Start and end share (100, 100); the press grabs the start. A handle follows the pointer
    // itself, not the offset, so the start ends at the last point.
    editor.drag({{103, 98}, {120, 130}, {130, 140}});
    QCOMPARE(text->start, QPointF(130, 140));
    QCOMPARE(text->end, QPointF(100, 100));

    // The second square stayed behind and is grabbed as the end.
    editor.state.onPanStart({101, 101});
    QCOMPARE(editor.state.activeHandle, std::optional<QString>(QStringLiteral("end")));
    editor.state.onPanEnd();
}

void TestPointerTools::shiftSnapsTheDraggedEndpoint_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("expectedEnd");
    // The object runs from (100, 100) to (300, 200); its end is dragged.
    QTest::newRow("image becomes square")
        << ObjectType::image << QPointF(340, 220) << QPointF(340, 340);
    QTest::newRow("up and left of the fixed corner")
        << ObjectType::image << QPointF(40, 70) << QPointF(40, 40);
    QTest::newRow("rectangle, taller than wide")
        << ObjectType::rectangle << QPointF(130, 300) << QPointF(300, 300);
    QTest::newRow("line at 45 degrees")
        << ObjectType::line << QPointF(250, 90) << QPointF(250, -50);
    QTest::newRow("right on the fixed point's row")
        << ObjectType::arrow << QPointF(160, 100) << QPointF(160, 160);
}

void TestPointerTools::shiftSnapsTheDraggedEndpoint() {
    QFETCH(ObjectType, type);
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, expectedEnd);
    // A 50 x 50 background: the objects and the drag lie far outside it and still work.
    Editor editor(Raster(50, 50, 3));
    const auto object = editor.add(type, {100, 100}, {300, 200});
    editor.select(object);
    editor.shift = true;
    // (299, 201) is within reach of the end (300, 200), so the end is dragged.
    editor.drag({{299, 201}, pointer});
    QCOMPARE(object->start, QPointF(100, 100));
    QCOMPARE(object->end, expectedEnd);
}

void TestPointerTools::shiftIsReadAtEachUpdate() {
    Editor editor;
    const auto image = editor.add(ObjectType::image, {0, 0}, {200, 100});
    editor.select(image);
    editor.state.onPanStart({1, 1});
    QCOMPARE(editor.state.activeHandle, std::optional<QString>(QStringLiteral("start")));
    editor.state.onPanUpdate({20, 30});
    QCOMPARE(image->start, QPointF(20, 30));
    editor.shift = true;
    editor.state.onPanUpdate({20, 30});
    // Fixed end (200, 100), pointer (20, 30): dx -180, dy -70, so dy becomes -180 and the start is
    // (20, -80).
    QCOMPARE(image->start, QPointF(20, -80)); // 45 degrees from the end (200, 100)
    editor.state.onPanUpdate({150, 80});
    // dx -50, dy -20, so the start is (150, 50).
    QCOMPARE(image->start, QPointF(150, 50));
    editor.shift = false;
    editor.state.onPanUpdate({150, 80});
    // With Shift off again the same kind of update puts the start on the pointer.
    QCOMPARE(image->start, QPointF(150, 80));
    editor.state.onPanEnd();
    QCOMPARE(image->end, QPointF(200, 100));
    // A whole drag with Shift toggled is still a single history entry.
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
}

void TestPointerTools::shapeDragMakesOneObjectAtTheEnd_data() {
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<QList<QPointF>>("updates");
    QTest::addColumn<QPointF>("expectedEnd");
    QTest::newRow("line") << Tool::line << ObjectType::line << QList<QPointF>{{20, 25}, {30.5, 31}}
                          << QPointF(30.5, 31);
    QTest::newRow("arrow, a few pixels")
        << Tool::arrow << ObjectType::arrow << QList<QPointF>{{11, 12}} << QPointF(11, 12);
    QTest::newRow("rectangle") << Tool::rectangle << ObjectType::rectangle
                               << QList<QPointF>{{300, 5}, {250, 200}} << QPointF(250, 200);
    // With no update the shape is still made, with start and end both at the press.
    QTest::newRow("no update leaves both points together")
        << Tool::line << ObjectType::line << QList<QPointF>{} << QPointF(10, 10);
}

void TestPointerTools::shapeDragMakesOneObjectAtTheEnd() {
    QFETCH(Tool, tool);
    QFETCH(ObjectType, type);
    QFETCH(QList<QPointF>, updates);
    QFETCH(QPointF, expectedEnd);
    Editor editor;
    editor.state.tool = tool;
    editor.state.color = palette::black;
    editor.state.strokeWidth = 7;
    const auto existing = editor.add(ObjectType::text, {0, 0}, {0, 0}, 3, QStringLiteral("x"));
    editor.select(existing);

    editor.state.onPanStart({10, 10});
    // The press sets both drag points to the press point.
    QCOMPARE(editor.state.dragStart, std::optional<QPointF>(QPointF(10, 10)));
    QCOMPARE(editor.state.dragCurrent, std::optional<QPointF>(QPointF(10, 10)));
    for (const QPointF& p : updates) {
        editor.state.onPanUpdate(p);
        QCOMPARE(editor.state.dragCurrent, std::optional<QPointF>(p));
    }
    // Nothing is created and nothing recorded until the release.
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    QVERIFY(editor.state.undoStack.empty());
    QSignalSpy rebuilds(&editor.state, &EditorScreenState::changed);
    editor.state.onPanEnd();

    QCOMPARE(editor.state.objects.size(), std::size_t(2));
    const DrawObjectPtr shape = editor.state.objects.back();
    QCOMPARE(shape->type, type);
    QCOMPARE(shape->start, QPointF(10, 10));
    QCOMPARE(shape->end, expectedEnd);
    QCOMPARE(shape->color, palette::black);
    // The shape takes its width from strokeWidth and its colour from the current colour.
    QCOMPARE(shape->size, 7.0);
    QVERIFY(shape->text.isEmpty());
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(shape->id));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    // The entry is taken before the shape is added, so it holds only the old text object.
    QCOMPARE(editor.state.undoStack.back().objectsCopy.size(), std::size_t(1));
    QVERIFY(!editor.state.dragStart);
    QVERIFY(!editor.state.dragCurrent);
    QVERIFY(editor.state.unsavedChanges);
    QCOMPARE(editor.state.tool, tool);
    QVERIFY(rebuilds.count() >= 1);
}

void TestPointerTools::createShapeObjectWithOtherToolsMakesNothing() {
    Editor editor;
    // Sets the drag points by hand, then calls createShapeObject with no pan.
    editor.state.dragStart = QPointF(1, 2);
    editor.state.dragCurrent = QPointF(3, 4);
    // Only shape tools make an object; select, text, draw and erase make none.
    for (Tool tool : {Tool::select, Tool::text, Tool::draw, Tool::erase}) {
        editor.state.tool = tool;
        editor.state.createShapeObject();
    }
    QVERIFY(editor.state.objects.empty());
    editor.state.tool = Tool::arrow;
    editor.state.createShapeObject();
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    QCOMPARE(editor.state.objects.back()->type, ObjectType::arrow);
    QCOMPARE(editor.state.objects.back()->end, QPointF(3, 4));
}

void TestPointerTools::brushStepping_data() {
    QTest::addColumn<double>("brushSize");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QList<QPoint>>("dabs"); // rounded centres after the first
    QList<QPoint> tenSteps;
    for (int x = 60; x <= 150; x += 10) {
        tenSteps << QPoint(x, 100);
    }
    // Each row fits this: the count of dabs is the distance over a step of a quarter of the brush
    // size, at least 1 px, rounded up, spaced evenly and ending at the new point. Size 30 over 50
    // px: step 7.5, 6.67 rounds up to 7, spaced 50/7 apart, so the first dab is at (44.29, 45.71),
    // rounded to (44, 46).
    QTest::newRow("size 40, 100 px: ten dabs, 10 apart")
        << 40.0 << QPointF(50, 100) << QPointF(150, 100) << tenSteps;
    QTest::newRow("half a pixel: one dab at the new point")
        << 40.0 << QPointF(50, 100) << QPointF(50.5, 100) << QList<QPoint>{{51, 100}};
    QTest::newRow("no movement: no dab")
        << 40.0 << QPointF(50, 100) << QPointF(50, 100) << QList<QPoint>{};
    // Size 2 gives a 0.5 step, raised to 1: 3.5 px needs four dabs 0.875 apart, the last at 53.5,
    // which rounds away from zero to 54.
    QTest::newRow("small brush steps 1 px")
        << 2.0 << QPointF(50, 100) << QPointF(53.5, 100)
        << QList<QPoint>{{51, 100}, {52, 100}, {53, 100}, {54, 100}};
    QTest::newRow("size 30, diagonal 50 px: seven dabs")
        << 30.0 << QPointF(40, 40) << QPointF(70, 80)
        << QList<QPoint>{{44, 46}, {49, 51}, {53, 57}, {57, 63}, {61, 69}, {66, 74}, {70, 80}};
}

void TestPointerTools::brushStepping() {
    QFETCH(double, brushSize);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QList<QPoint>, dabs);
    // Blur dabs on noise do not commute or repeat harmlessly, so the picture
    // tells exactly where and how often the brush was applied.
    Editor editor(noiseRaster(220, 160, 4, 42));
    editor.state.tool = Tool::blur;
    editor.state.brushSize = brushSize;
    editor.state.blurStrength = 2;
    // Radius is half the size rounded half away: 40 gives 20, 30 gives 15, 2 gives 1.
    const int r = roundHalfAway(brushSize / 2);

    Raster expected = editor.state.baseImage->detachedCopy();
    // The press itself lays one dab at the rounded press point.
    applyBlur(expected, roundHalfAway(from.x()), roundHalfAway(from.y()), r, 2);
    editor.state.onPanStart(from);
    QVERIFY(sameRasters(*editor.state.baseImage, expected));

    for (const QPoint& centre : dabs) {
        applyBlur(expected, centre.x(), centre.y(), r, 2);
    }
    editor.state.onPanUpdate(to);
    QVERIFY(sameRasters(*editor.state.baseImage, expected));
    // The last brush point is kept unrounded, so the next update steps from the real pointer
    // position.
    QCOMPARE(editor.state.lastBrushPoint, std::optional<QPointF>(to));
}

void TestPointerTools::brushStrokeHistoryAndDisplay_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("draw") << Tool::draw;
    QTest::newRow("blur") << Tool::blur;
    QTest::newRow("pixelate") << Tool::pixelate;
    QTest::newRow("erase") << Tool::erase;
}

void TestPointerTools::brushStrokeHistoryAndDisplay() {
    QFETCH(Tool, tool);
    // Opaque, so the premultiplied display copy keeps every colour exactly.
    Editor editor(noiseRaster(120, 90, 3, 9));
    const Raster before = editor.state.baseImage->detachedCopy();
    const auto line = editor.add(ObjectType::line, {0, 0}, {10, 10});
    editor.select(line);
    editor.state.tool = tool;
    QSignalSpy rebuilds(&editor.state, &EditorScreenState::changed);

    editor.state.onPanStart({30, 30});
    // The press records one entry holding a copy of the background, marks the picture unsaved and
    // already paints its first dab.
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    QVERIFY(editor.state.undoStack.back().background);
    QVERIFY(editor.state.unsavedChanges);
    QVERIFY(!sameRasters(*editor.state.baseImage, before));
    // Once at the start, for the chrome's Undo and Save.
    QCOMPARE(rebuilds.count(), 1);
    editor.state.onPanUpdate({60, 40});
    editor.state.onPanUpdate({90, 70});
    // Updates within the stroke add no further entries.
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    QCOMPARE(editor.state.hoverPosition, std::optional<QPointF>(QPointF(90, 70)));
    // Dabs ask for a display update per frame, never for a rebuild of their own.
    QCOMPARE(rebuilds.count(), 1);
    // The updates left a display update scheduled.
    QVERIFY(editor.state.rebuildScheduled);

    editor.state.onPanEnd();
    // Release ends the stroke and leaves the selection and the objects as they were.
    QVERIFY(!editor.state.lastBrushPoint);
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(line->id));
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    // The full display rebuild shows the stroke.
    QTRY_VERIFY(!editor.state.displayImage.isNull());
    const QImage shown = editor.state.displayImage.convertToFormat(QImage::Format_RGBA8888);
    // The rebuilt display shows the same colour as the background at the stroke's last point.
    QCOMPARE(shown.pixelColor(90, 70), editor.state.baseImage->image()
                                           .convertToFormat(QImage::Format_RGBA8888)
                                           .pixelColor(90, 70));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
}

void TestPointerTools::eventsWithoutBackgroundAreIgnored_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("select") << Tool::select;
    QTest::newRow("line") << Tool::line;
    QTest::newRow("rectangle") << Tool::rectangle;
    QTest::newRow("draw") << Tool::draw;
    QTest::newRow("text") << Tool::text;
}

void TestPointerTools::eventsWithoutBackgroundAreIgnored() {
    QFETCH(Tool, tool);
    Editor editor;
    // No background at all.
    editor.state.baseImage.reset();
    editor.state.tool = tool;
    const auto line = editor.add(ObjectType::line, {0, 0}, {100, 0});
    editor.select(line);
    // An answer is queued so a dialog, if asked, could complete; the empty question list proves
    // none was asked.
    editor.ui.textAnswers.push_back(QStringLiteral("x"));

    editor.state.onTapUp({200, 200});
    // Taps, a direct text tap and a drag are all tried against the empty editor.
    QCoro::waitFor(editor.state.onTextTap({200, 200}));
    editor.drag({{50, 0}, {60, 10}});

    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(line->id));
    QCOMPARE(line->start, QPointF(0, 0));
    QVERIFY(editor.state.undoStack.empty());
    QVERIFY(editor.ui.questions.isEmpty());
    // No pointer state is left behind by any of the ignored events.
    QVERIFY(!editor.state.dragStart && !editor.state.dragCurrent && !editor.state.dragAnchor &&
            !editor.state.activeHandle && !editor.state.lastBrushPoint);
}

// Runs under a QCoreApplication with no window system.
QTEST_GUILESS_MAIN(TestPointerTools)
#include "test_pointer_tools.moc"
