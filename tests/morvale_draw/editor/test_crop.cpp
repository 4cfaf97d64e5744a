/*
 * Tests the crop tool of the editor state: applying a crop rectangle to a noise document that
 * carries four objects, undoing and redoing it, saving the cropped result, and choosing or
 * adjusting the rectangle with pointer drags and keys. Each test runs on a fresh
 * EditorScreenState. That state is wired to a FakeEditorUi and to a temporary directory, both made
 * in init and released in cleanup. The pure geometry helpers crop::dragged and crop::gripAt are
 * checked on their own from a data table against a 100 × 50 picture.
 */
#include "core/crop_geometry.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/png_codec.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The part of a drawn object a crop may change: its type, its two points and its text. Colour and
// stroke size are left out of the comparison.
struct ObjectPlace {
    ObjectType type;
    QPointF start, end;
    QString text;
    friend bool operator==(const ObjectPlace&, const ObjectPlace&) = default;
};

// Keeps the list order, so comparing two results also checks that a crop neither reorders nor
// drops objects.
std::vector<ObjectPlace> placesOf(const ObjectList& objects) {
    std::vector<ObjectPlace> result;
    for (const DrawObjectPtr& o : objects) {
        result.push_back({o->type, o->start, o->end, o->text});
    }
    return result;
}

// Returns whether the state handled the key; false means the key was left for others.
bool press(EditorScreenState& state, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return state.handleKeyEvent(event);
}

// Whether `part` holds exactly the pixels of `area` of `whole`.
bool isPartOf(const Raster& part, const Raster& whole, const QRect& area) {
    // A size or channel mismatch fails before any pixel is read.
    if (part.width() != area.width() || part.height() != area.height() ||
        part.channels() != whole.channels()) {
        return false;
    }
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            // Pixel (x, y) of the part is matched against the whole offset by the area's top left;
            // for the area (5, 4, 20, 10), part (0, 0) is compared with whole (5, 4).
            if (!(part.pixel(x, y) == whole.pixel(area.x() + x, area.y() + y))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestCrop : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cropAndUndo_data();
    void cropAndUndo();
    void savedFileOfACroppedDocument();
    void dragChoosesAndAdjustsTheRectangle();
    void keysApplyAndCancel();
    void geometry_data();
    void geometry();

private:
    // A 40 × 30 document of noise with a line, a text, a picture and a
    // rectangle off to the bottom right.
    void openDocument(int channels);

    // Made anew for each test, so the files one test writes never reach the next.
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<EditorScreenState> state;
    // Handed to the state by address in init; it is reassigned in place there, so that address
    // stays the same from test to test.
    FakeEditorUi ui;
};

void TestCrop::init() {
    directory = std::make_unique<QTemporaryDir>();
    // Assigning a fresh value clears whatever the last test recorded without moving the object the
    // state points to.
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    // setUp comes after setUi, so the state starts attached to this ui and its notifications reach
    // it.
    state->setUp();
}

void TestCrop::cleanup() {
    // The state goes first, then the directory holding the files it opened.
    state.reset();
    directory.reset();
}

void TestCrop::openDocument(int channels) {
    const QString path = directory->filePath(QStringLiteral("noise.png"));
    writeFileBytes(path, encodePng(noiseRaster(40, 30, channels, 7)));
    // A failed QVERIFY here returns from openDocument only; the calling test goes on, but it is
    // already marked failed.
    QVERIFY(QCoro::waitFor(state->openPath(path)));
    // The objects are set after opening. The rectangle at (35, 25)–(39, 29) lies outside most crop
    // areas, so the tests see that objects off the kept area are shifted with the rest rather than
    // dropped. The image object covers (2, 2)–(8, 8) in green.
    state->objects = {
        std::make_shared<DrawObject>(ObjectType::line, QPointF(10, 10), QPointF(20, 20.5),
                                     palette::red, 3.0),
        std::make_shared<DrawObject>(ObjectType::text, QPointF(12, 6), QPointF(12, 6),
                                     palette::blue, 3.0, QStringLiteral("hello")),
        std::make_shared<DrawObject>(ObjectType::image, QPointF(2, 2), QPointF(8, 8),
                                     palette::transparent, 3.0, QStringLiteral("Pasted Image"),
                                     solidPng({6, 6}, Qt::green)),
        std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(35, 25), QPointF(39, 29),
                                     palette::yellow, 2.0),
    };
    // pendingFit is cleared so a test can see whether cropping asks for a fresh fit.
    state->selectedId = state->objects.front()->id;
    state->pendingFit = false;
}

void TestCrop::cropAndUndo_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("changes");
    // Every area lies within the 40 × 30 picture; the bottom right row reaches its edges exactly,
    // 17 + 23 = 40 and 9 + 21 = 30.
    QTest::newRow("inside, rgba") << QRect(5, 4, 20, 10) << 4 << true;
    QTest::newRow("inside, rgb") << QRect(5, 4, 20, 10) << 3 << true;
    QTest::newRow("touching the top left") << QRect(0, 0, 13, 11) << 4 << true;
    QTest::newRow("touching the bottom right") << QRect(17, 9, 23, 21) << 3 << true;
    QTest::newRow("full width band") << QRect(0, 12, 40, 5) << 4 << true;
    QTest::newRow("1 x 1") << QRect(7, 9, 1, 1) << 4 << true;
    QTest::newRow("1 x 1 in the last corner") << QRect(39, 29, 1, 1) << 3 << true;
    // A crop equal to the whole picture is no edit: no undo entry and no unsaved change.
    QTest::newRow("the whole picture") << QRect(0, 0, 40, 30) << 4 << false;
}

void TestCrop::cropAndUndo() {
    QFETCH(QRect, area);
    QFETCH(int, channels);
    QFETCH(bool, changes);
    openDocument(channels);
    // A plain Raster copy can share its pixels, so a detached one keeps the picture as it was
    // before the crop.
    const Raster original = state->baseImage->detachedCopy();
    const std::vector<ObjectPlace> before = placesOf(state->objects);
    // Cleared so the test sees whether applyCrop sets it.
    state->unsavedChanges = false;

    state->chooseTool(Tool::crop);
    state->cropRect = area;
    // waitFor runs the crop coroutine to its end on a local event loop.
    QCoro::waitFor(state->applyCrop());

    // The rectangle is dropped after applying in every row, including the one that changes
    // nothing.
    QVERIFY(!state->cropRect);
    if (!changes) {
        QVERIFY(samePixels(*state->baseImage, original));
        QVERIFY(placesOf(state->objects) == before);
        QVERIFY(state->undoStack.empty());
        QVERIFY(!state->unsavedChanges);
        return;
    }
    // Size, channels and every pixel must equal the chosen area of the original.
    QVERIFY(isPartOf(*state->baseImage, original, area));
    QCOMPARE(state->displayImage.size(), area.size());
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    QVERIFY(state->unsavedChanges);
    QVERIFY(state->pendingFit);
    // Every object keeps its place on the picture, the one off it too.
    std::vector<ObjectPlace> shifted = before;
    // With the area at (5, 4), the line from (10, 10) moves to (5, 6), and the off-area rectangle
    // from (35, 25) moves to (30, 21).
    for (ObjectPlace& place : shifted) {
        place.start -= QPointF(area.topLeft());
        place.end -= QPointF(area.topLeft());
    }
    QVERIFY(placesOf(state->objects) == shifted);
    // No object is removed, even one that now lies partly or wholly off the picture.
    QCOMPARE(state->objects.size(), std::size_t(4));

    // Reset so the test can see that undo asks for a fit again.
    state->pendingFit = false;
    QCoro::waitFor(state->undo());
    QVERIFY(samePixels(*state->baseImage, original));
    QVERIFY(placesOf(state->objects) == before);
    QCOMPARE(state->displayImage.size(), QSize(40, 30));
    QVERIFY(state->pendingFit);

    // Redo brings back both the cropped pixels and the shifted objects.
    QCoro::waitFor(state->redo());
    QVERIFY(isPartOf(*state->baseImage, original, area));
    QVERIFY(placesOf(state->objects) == shifted);
}

void TestCrop::savedFileOfACroppedDocument() {
    openDocument(4);
    state->chooseTool(Tool::crop);
    // The crop is 22 × 19 at (4, 3); the expected file is that picture with every object
    // rasterized into it.
    state->cropRect = QRect(4, 3, 22, 19);
    QCoro::waitFor(state->applyCrop());
    Raster expected = state->baseImage->detachedCopy();
    state->rasterizeAllObjects(expected);

    const QString path = directory->filePath(QStringLiteral("cropped.png"));
    QCoro::waitFor(state->saveTo(path));
    // The file is read back with libpng rather than with the editor's own codec, and each row is
    // compared as 22 × 4 bytes.
    const PngPicture file = readPngWithLibpng(readFileBytes(path));
    QVERIFY(file.ok);
    QCOMPARE(file.width, 22);
    QCOMPARE(file.height, 19);
    QCOMPARE(file.channels, 4);
    for (int y = 0; y < 19; ++y) {
        QCOMPARE(std::memcmp(file.at(0, y), expected.constScanLine(y), 22 * 4), 0);
    }
    // The picture object, moved with the crop, is burnt in at its new place.
    const Rgba green = expected.pixel(0, 0);
    QCOMPARE(int(green.g), 255);
    QCOMPARE(int(green.r), 0);
}

void TestCrop::dragChoosesAndAdjustsTheRectangle() {
    openDocument(4);
    // Handles are grabbed 10 screen pixels away: 2.5 picture pixels here.
    state->zoom = 4.0;
    state->chooseTool(Tool::crop);

    // A new rectangle, dragged up and to the left, edges on whole pixels.
    state->onPanStart(QPointF(30.4, 20.6));
    state->onDragUpdate(QPointF(10.2, 5.7));
    QCOMPARE(state->cropRect, QRect(QPoint(10, 6), QPoint(29, 20)));
    state->onPanEnd();
    // The same rectangle given as position and size: 20 × 15.
    QCOMPARE(state->cropRect, QRect(10, 6, 20, 15));

    // The bottom right handle, dragged past the picture's edge: stops there.
    state->onPanStart(QPointF(30, 21));
    state->onDragUpdate(QPointF(80, 90));
    state->onPanEnd();
    QCOMPARE(state->cropRect, QRect(QPoint(10, 6), QPoint(39, 29)));

    // The inside moves it, the size kept, stopped by the picture's edges.
    state->onPanStart(QPointF(20, 15));
    state->onDragUpdate(QPointF(5, 12));
    state->onPanEnd();
    QCOMPARE(state->cropRect, QRect(0, 3, 30, 24));

    // The left handle, past the right edge: the rectangle turns over.
    state->onPanStart(QPointF(0, 15));
    state->onDragUpdate(QPointF(35, 15));
    state->onPanEnd();
    QCOMPARE(state->cropRect, QRect(30, 3, 5, 24));

    // A drag that rounds to nothing chooses nothing.
    state->onTapUp(QPointF(2, 2)); // outside: drops the rectangle
    QVERIFY(!state->cropRect);
    // Both x values round to 3, which gives zero width: no rectangle and no undo entry.
    state->onPanStart(QPointF(3.1, 3.1));
    state->onDragUpdate(QPointF(3.3, 8));
    state->onPanEnd();
    QVERIFY(!state->cropRect);
    QVERIFY(state->undoStack.empty());

    // Another tool drops the rectangle.
    state->cropRect = QRect(1, 1, 5, 5);
    state->chooseTool(Tool::select);
    QVERIFY(!state->cropRect);
}

void TestCrop::keysApplyAndCancel() {
    openDocument(3);
    // A plain C chooses the crop tool.
    QVERIFY(press(*state, Qt::Key_C));
    QCOMPARE(state->tool, Tool::crop);
    QVERIFY(!press(*state, Qt::Key_Return)); // nothing chosen: not handled

    state->cropRect = QRect(2, 2, 10, 10);
    // Escape cancels the rectangle, and the picture keeps its width.
    QVERIFY(press(*state, Qt::Key_Escape));
    QVERIFY(!state->cropRect);
    QCOMPARE(state->baseImage->width(), 40);

    state->cropRect = QRect(2, 2, 10, 12);
    // The crop runs after the key handler returns, so QTRY_COMPARE turns the event loop until the
    // width arrives.
    QVERIFY(press(*state, Qt::Key_Return));
    QTRY_COMPARE(state->baseImage->width(), 10);
    QCOMPARE(state->baseImage->height(), 12);

    state->cropRect = QRect(1, 1, 5, 5);
    // The keypad Enter applies too; the two crops leave two undo entries.
    QVERIFY(press(*state, Qt::Key_Enter, Qt::KeypadModifier));
    QTRY_COMPARE(state->baseImage->width(), 5);
    QCOMPARE(state->undoStack.size(), std::size_t(2));

    // Ctrl+C stays Copy.
    state->chooseTool(Tool::select);
    // The key's result is not checked, only that the tool stays as it was.
    press(*state, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(state->tool, Tool::select);
}

void TestCrop::geometry_data() {
    QTest::addColumn<QRect>("start");
    QTest::addColumn<int>("grip");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QRect>("expected");
    // The rectangle spans x 10 to 30 and y 10 to 20 inside a 100 × 50 picture.
    const QRect r(10, 10, 20, 10);
    // The top left moves by (3, 2) while the bottom right stays at (30, 20): 17 × 8 at (13, 12).
    QTest::newRow("top left in") << r << int(crop::Grip::topLeft) << QPointF(3, 2)
                                 << QRect(13, 12, 17, 8);
    // The top edge ignores the x part of the delta. Moved to 25, it passes the bottom at 20, so
    // the rectangle becomes y 20 to 25.
    QTest::newRow("top past the bottom")
        << r << int(crop::Grip::top) << QPointF(7, 15) << QRect(10, 20, 20, 5);
    // The right edge stops at the picture's width of 100: from 10 that leaves 90.
    QTest::newRow("right out of the picture")
        << r << int(crop::Grip::right) << QPointF(500, 0) << QRect(10, 10, 90, 10);
    // A move keeps the 20 × 10 size and stops at the picture's corner.
    QTest::newRow("move to the corner")
        << r << int(crop::Grip::inside) << QPointF(-50, -50) << QRect(0, 0, 20, 10);
    // 0.5 becomes 1 and −0.5 becomes −1, so the rectangle lands at (11, 9).
    QTest::newRow("move rounds halves away")
        << r << int(crop::Grip::inside) << QPointF(0.5, -0.5) << QRect(11, 9, 20, 10);
}

void TestCrop::geometry() {
    QFETCH(QRect, start);
    QFETCH(int, grip);
    QFETCH(QPointF, delta);
    QFETCH(QRect, expected);
    QCOMPARE(crop::dragged(start, static_cast<crop::Grip>(grip), delta, QSize(100, 50)), expected);
    // Handles are grabbed before the inside, corners before edges.
    QCOMPARE(crop::gripAt(start, QPointF(10.5, 10.5), 3), std::optional(crop::Grip::topLeft));
    QCOMPARE(crop::gripAt(start, QPointF(20, 20), 3), std::optional(crop::Grip::bottom));
    QCOMPARE(crop::gripAt(start, QPointF(20, 14), 3), std::optional(crop::Grip::inside));
    QVERIFY(!crop::gripAt(start, QPointF(50, 40), 3));
}

QTEST_MAIN(TestCrop)
#include "test_crop.moc"
