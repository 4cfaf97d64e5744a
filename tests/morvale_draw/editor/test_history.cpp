/*
 * Tests the editor's undo history. pushUndo records the objects and a snapshot of the background,
 * undo and redo move entries between the two stacks, and the SnapshotStore keeps pictures as
 * tiles, raw or compressed, with unchanged tiles shared between entries. Each test starts from a
 * set-up state with a 60 × 100 four-channel noise background, and edits follow the pattern
 * pushUndo, then change. The tests check pixel-exact restores, the thirty-entry limit, crop steps
 * that swap kept pictures, failed restores, repaint areas, deletion and reordering. A long seeded
 * random run is checked against the documents it recorded.
 */
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/display_conversion.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QBuffer>
#include <QCoroTask>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// A 3 × 2 PNG of one partly transparent colour, used as the picture bytes of image objects.
QByteArray tinyPng() {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What must survive a round trip: everything but the id.
struct ObjectProperties {
    ObjectType type;
    QPointF start, end;
    QRgb color;
    double size;
    QString text;
    // Compared as raw bytes, so a restore must keep the encoded picture itself.
    std::optional<QByteArray> imageBytes;
    friend bool operator==(const ObjectProperties&, const ObjectProperties&) = default;
};

std::vector<ObjectProperties> propertiesOf(const ObjectList& objects) {
    std::vector<ObjectProperties> result;
    for (const DrawObjectPtr& o : objects) {
        result.push_back({o->type, o->start, o->end, o->color, o->size, o->text, o->imageBytes});
    }
    return result;
}

// Used to show that restored objects are new objects with new ids.
std::vector<qint64> idsOf(const ObjectList& objects) {
    std::vector<qint64> ids;
    for (const DrawObjectPtr& o : objects) {
        ids.push_back(o->id);
    }
    return ids;
}

// A brush-like change: a square of one colour, reported as brushes report it.
void paintSquare(EditorScreenState& state, int x, int y, int side, Rgba color) {
    for (int j = y; j < y + side; ++j) {
        for (int i = x; i < x + side; ++i) {
            state.baseImage->setPixel(i, j, color);
        }
    }
    // Reports the square as changed, as a brush reports its stroke, so the state knows which area
    // differs from its last snapshot.
    state.markRasterDirty(QRect(x, y, side, side));
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void thirtyOneEditsKeepTheThirtyNewest();
    void editAfterUndoEmptiesRedo();
    void undoRedoRoundTrip_data();
    void undoRedoRoundTrip();
    void undoRestoresPixelsOfABrushChange();
    void undoLeavesAHeldCopyOfThePictureAlone();
    void cropStepsSwapTheKeptPictures();
    void objectEditsShareTheBackground();
    void snapshotsHoldTheExactPixels_data();
    void snapshotsHoldTheExactPixels();
    void restoreDecodesPicturesOfImageObjects();
    void entryWithoutBackgroundKeepsTheBackground();
    void failedRestoreKeepsTheDocument_data();
    void failedRestoreKeepsTheDocument();
    void randomHistoryMatchesTheDocumentsItRecorded_data();
    void randomHistoryMatchesTheDocumentsItRecorded();
    void pixelStepsRepaintOnlyTheirAreas_data();
    void pixelStepsRepaintOnlyTheirAreas();
    void emptyStacksDoNothing();
    void undoAfterTheScreenWentAwayTouchesNothingAfterItsWait();
    void deleteSelected();
    void deleteWithoutSelectionDoesNothing();
    void reorder_data();
    void reorder();

private:
    // Appends a rectangle with a stroke of 3 without recording history; callers call pushUndo
    // first when it is meant as an edit.
    DrawObjectPtr addShape(QPointF start, QPointF end, QRgb color = palette::red);
    std::unique_ptr<EditorScreenState> state;
};

void TestHistory::init() {
    state = std::make_unique<EditorScreenState>();
    state->setUp();
    // The background is set after setUp and replaces whatever setUp left.
    state->baseImage = noiseRaster(60, 100, 4, 21);
}

void TestHistory::cleanup() {
    state.reset();
}

DrawObjectPtr TestHistory::addShape(QPointF start, QPointF end, QRgb color) {
    auto object = std::make_shared<DrawObject>(ObjectType::rectangle, start, end, color, 3.0);
    state->objects.push_back(object);
    return object;
}

void TestHistory::thirtyOneEditsKeepTheThirtyNewest() {
    // 31 edits overflow the limit of 30, so the entry made before the first shape is dropped. The
    // front entry then holds 1 object, the state after edit 1, and the back one holds 30.
    for (int i = 0; i < 31; ++i) {
        state->pushUndo(); // as an edit does, before adding shape i
        addShape(QPointF(i, i), QPointF(i + 10, i + 10));
    }
    QCOMPARE(state->undoStack.size(), std::size_t(30));
    // The oldest kept entry is the document before the second edit.
    QCOMPARE(state->undoStack.front().objectsCopy.size(), std::size_t(1));
    QCOMPARE(state->undoStack.back().objectsCopy.size(), std::size_t(30));
    for (int i = 0; i < 30; ++i) {
        QCoro::waitFor(state->undo());
    }
    QCOMPARE(state->objects.size(), std::size_t(1)); // the first edit cannot be undone
    QVERIFY(state->undoStack.empty());
    QCOMPARE(state->redoStack.size(), std::size_t(30));
}

void TestHistory::editAfterUndoEmptiesRedo() {
    // After one undo, redo holds one entry; the next pushUndo empties it, which leaves the first
    // edit and the new one on the undo stack.
    state->pushUndo();
    addShape({0, 0}, {5, 5});
    state->pushUndo();
    addShape({1, 1}, {6, 6});
    QCoro::waitFor(state->undo());
    QCOMPARE(state->redoStack.size(), std::size_t(1));
    state->pushUndo();
    addShape({2, 2}, {7, 7});
    QVERIFY(state->redoStack.empty());
    QCOMPARE(state->undoStack.size(), std::size_t(2));
}

void TestHistory::undoRedoRoundTrip_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("rgb") << 3;
    QTest::newRow("rgba") << 4;
}

void TestHistory::undoRedoRoundTrip() {
    QFETCH(int, channels);
    // The round trip runs on both 3- and 4-channel backgrounds of 45 × 70.
    state->baseImage = noiseRaster(45, 70, channels, 21);
    const Raster before = state->baseImage->detachedCopy();
    addShape({1, 2}, {30, 40}, palette::blue);
    state->objects.push_back(std::make_shared<DrawObject>(
        ObjectType::image, QPointF(5, 5), QPointF(20, 15), palette::transparent, 3.0,
        QStringLiteral("Pasted Image"), tinyPng()));
    const auto propertiesBefore = propertiesOf(state->objects);
    const auto idsBefore = idsOf(state->objects);

    // One entry covers all three changes that follow: the painted square, the moved shape and the
    // added shape.
    state->pushUndo();
    paintSquare(*state, 10, 10, 20, {0, 0, 0, 255});
    state->objects.front()->move(QPointF(7, 7));
    addShape({50, 50}, {60, 60});
    state->selectedId = state->objects.back()->id;
    const Raster after = state->baseImage->detachedCopy();
    const auto propertiesAfter = propertiesOf(state->objects);

    // The spy is made after the edits, so only the signals of undo count.
    QSignalSpy changed(state.get(), &EditorScreenState::changed);
    QCoro::waitFor(state->undo());
    QVERIFY(samePixels(*state->baseImage, before));
    QVERIFY(propertiesOf(state->objects) == propertiesBefore);
    // No restored object reuses an id from before, and the selection is cleared.
    for (qint64 id : idsOf(state->objects)) {
        QVERIFY(std::find(idsBefore.begin(), idsBefore.end(), id) == idsBefore.end());
    }
    QVERIFY(!state->selectedId);
    QVERIFY(state->unsavedChanges);
    QVERIFY(changed.count() >= 1);

    QCoro::waitFor(state->redo());
    QVERIFY(samePixels(*state->baseImage, after));
    QVERIFY(propertiesOf(state->objects) == propertiesAfter);
    QVERIFY(!state->selectedId);
    QVERIFY(state->unsavedChanges);
    // The display follows the restored background.
    QCOMPARE(state->displayImage.size(), QSize(45, 70));
    // The black, opaque square from (10, 10) with side 20 covers (15, 15).
    QCOMPARE(state->displayImage.pixel(15, 15), qRgb(0, 0, 0));
}

void TestHistory::undoRestoresPixelsOfABrushChange() {
    // Changes in several bands, then undo and redo in turn: every pixel,
    // alpha included, comes back each time.
    const Raster original = state->baseImage->detachedCopy();
    state->pushUndo();
    // The second square runs to (59, 99), the last pixel of the 60 × 100 picture, with alpha 0, so
    // transparency must come back too.
    paintSquare(*state, 0, 0, 8, {10, 20, 30, 40});
    paintSquare(*state, 50, 90, 10, {0, 0, 0, 0});
    const Raster stroked = state->baseImage->detachedCopy();
    state->pushUndo();
    paintSquare(*state, 20, 40, 30, {255, 255, 255, 1});
    const Raster second = state->baseImage->detachedCopy();
    // Two rounds show that the same entries can be restored again.
    for (int round = 0; round < 2; ++round) {
        QCoro::waitFor(state->undo());
        QVERIFY(samePixels(*state->baseImage, stroked));
        QCoro::waitFor(state->undo());
        QVERIFY(samePixels(*state->baseImage, original));
        QCoro::waitFor(state->redo());
        QVERIFY(samePixels(*state->baseImage, stroked));
        QCoro::waitFor(state->redo());
        QVERIFY(samePixels(*state->baseImage, second));
    }
}

void TestHistory::undoLeavesAHeldCopyOfThePictureAlone() {
    const Raster original = state->baseImage->detachedCopy();
    state->pushUndo();
    paintSquare(*state, 0, 0, 5, {1, 1, 1, 255});
    // A plain copy shares pixels with the picture. Undo must not write into those shared pixels,
    // so the held copy still shows the square.
    const Raster held = *state->baseImage; // shares its pixels
    QCoro::waitFor(state->undo());
    QVERIFY(samePixels(*state->baseImage, original));
    QVERIFY(held.pixel(2, 2) == (Rgba{1, 1, 1, 255}));
}

// Stepping back and forth across a crop swaps in the picture and display
// kept aside, untouched: no fresh buffer to fill for a large picture. Once
// no entry can return to one of them, it goes.
void TestHistory::cropStepsSwapTheKeptPictures() {
    // The buffer addresses of the 300 × 200 picture and of its display are kept, so later steps
    // can show they are the same buffers.
    state->baseImage = noiseRaster(300, 200, 4, 5);
    QCoro::waitFor(state->rebuildDisplay());
    const Raster whole = state->baseImage->detachedCopy();
    const uchar* wholeBits = state->baseImage->image().constBits();
    const uchar* wholeDisplay = state->displayImage.constBits();
    state->cropRect = QRect(10, 20, 150, 90);
    QCoro::waitFor(state->applyCrop());
    const Raster cropped = state->baseImage->detachedCopy();
    const uchar* croppedBits = state->baseImage->image().constBits();
    const uchar* croppedDisplay = state->displayImage.constBits();
    QImage expected;
    for (int round = 0; round < 2; ++round) {
        QCoro::waitFor(state->undo());
        QVERIFY(samePixels(*state->baseImage, whole));
        // Undo brings back the very buffers held before the crop, not copies, and the display
        // still matches a fresh conversion.
        QCOMPARE(state->baseImage->image().constBits(), wholeBits);
        QCOMPARE(state->displayImage.constBits(), wholeDisplay);
        refreshDisplay(*state->baseImage, expected);
        QVERIFY(state->displayImage == expected);
        QCoro::waitFor(state->redo());
        QVERIFY(samePixels(*state->baseImage, cropped));
        QCOMPARE(state->baseImage->image().constBits(), croppedBits);
        QCOMPARE(state->displayImage.constBits(), croppedDisplay);
        refreshDisplay(*state->baseImage, expected);
        QVERIFY(state->displayImage == expected);
    }
    // After the round trips, a spare picture and a spare display are both kept aside.
    QVERIFY(state->snapshotStore.hasSpare());
    QVERIFY(!state->spareDisplay.isNull());
    // A kept picture of the right size but other pixels is written over,
    // and its display converted again.
    state->pushUndo();
    state->baseImage = noiseRaster(300, 200, 4, 6);
    QCoro::waitFor(state->rebuildDisplay());
    QCoro::waitFor(state->undo()); // the cropped picture; the other one waits aside
    QVERIFY(state->snapshotStore.hasSpare());
    QCoro::waitFor(state->undo());
    QVERIFY(samePixels(*state->baseImage, whole));
    refreshDisplay(*state->baseImage, expected);
    QVERIFY(state->displayImage == expected);

    // A stroke on the whole picture: the cropped one cannot come back.
    state->pushUndo();
    paintSquare(*state, 5, 5, 4, {9, 9, 9, 255});
    QVERIFY(!state->snapshotStore.hasSpare());
    QVERIFY(state->spareDisplay.isNull());
}

void TestHistory::objectEditsShareTheBackground() {
    // Three pushUndo calls with no pixel change between them share one background snapshot.
    state->pushUndo();
    addShape({0, 0}, {10, 10});
    state->pushUndo();
    state->objects.front()->move(QPointF(1, 1));
    state->pushUndo();
    const PictureSnapshot* first = state->undoStack[0].background.get();
    QCOMPARE(state->undoStack[1].background.get(), first);
    QCOMPARE(state->undoStack[2].background.get(), first);

    // The 2 × 2 square at (3, 3) lies in the first tile, so only tiles[0] of the new snapshot
    // differs.
    paintSquare(*state, 3, 3, 2, {9, 9, 9, 9});
    state->pushUndo();
    const PictureSnapshot* painted = state->undoStack[3].background.get();
    QVERIFY(painted != first);
    // Only the tile that changed is new.
    QCOMPARE(painted->tiles.size(), first->tiles.size());
    for (std::size_t i = 1; i < painted->tiles.size(); ++i) {
        QCOMPARE(painted->tiles[i], first->tiles[i]);
    }
    QVERIFY(painted->tiles[0] != first->tiles[0]);
    // A push with no pixel change since then reuses the painted snapshot.
    state->pushUndo();
    QCOMPARE(state->undoStack[4].background.get(), painted);

    // Undo of an object edit captures the same snapshot for redo.
    QCoro::waitFor(state->undo());
    QCOMPARE(state->redoStack.back().background.get(), painted);
}

void TestHistory::snapshotsHoldTheExactPixels_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("rgb, raw") << 3 << false;
    QTest::newRow("rgba, raw") << 4 << false;
    QTest::newRow("rgb, compressed") << 3 << true;
    QTest::newRow("rgba, compressed") << 4 << true;
}

void TestHistory::snapshotsHoldTheExactPixels() {
    QFETCH(int, channels);
    QFETCH(bool, compressed);
    // Partial tiles at the right and the bottom, transparent pixels too.
    const Raster picture = noiseRaster(600, 75, channels, 5);
    // A raw budget of 0 keeps every tile compressed, so rawBytes is zero exactly in the compressed
    // rows.
    SnapshotStore store(compressed ? 0 : SnapshotStore::defaultRawBudget);
    const std::shared_ptr<const PictureSnapshot> snapshot = store.capture(picture);
    // Waits for the store's pending work before its byte counts are read.
    store.waitUntilIdle();
    QCOMPARE(store.rawBytes() == 0, compressed);
    QVERIFY(store.packedBytes() > 0);

    // Into a raster of another size: a new one, filled from every tile.
    Raster target(10, 10, 4);
    std::vector<QRect> changed;
    QVERIFY(store.restore(snapshot, target, changed));
    QVERIFY(samePixels(target, picture));
    QCOMPARE(changed, std::vector<QRect>{QRect(0, 0, 600, 75)});

    // Into the same picture with a few pixels changed: only their tiles.
    target.setPixel(300, 40, {1, 2, 3, 4});
    target.setPixel(599, 74, {1, 2, 3, 4});
    QVERIFY(store.restore(snapshot, target, changed));
    QVERIFY(samePixels(target, picture));
    // Tiles are 128 × 32 here. Pixel (300, 40) falls in the tile at (256, 32). Pixel (599, 74)
    // falls in the last, partial tile at (512, 64), which is 600 − 512 = 88 wide and 75 − 64 = 11
    // high.
    QCOMPARE(changed, (std::vector<QRect>{QRect(256, 32, 128, 32), QRect(512, 64, 88, 11)}));
}

void TestHistory::restoreDecodesPicturesOfImageObjects() {
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::image, QPointF(0, 0),
                                                          QPointF(3, 2), palette::transparent, 3.0,
                                                          QString(), tinyPng()));
    state->pushUndo();
    state->objects.clear();
    QCoro::waitFor(state->undo());
    QCOMPARE(state->objects.size(), std::size_t(1));
    // The restored image object has its picture decoded from its bytes, 3 × 2.
    QCOMPARE(state->objects.front()->uiImage.size(), QSize(3, 2));
}

void TestHistory::entryWithoutBackgroundKeepsTheBackground() {
    const Raster current = state->baseImage->detachedCopy();
    // An entry with a null background restores the objects only and leaves the pixels as they are.
    UndoEntry entry = UndoEntry::make(nullptr, {});
    QCoro::waitFor(state->restoreState(std::move(entry)));
    QVERIFY(samePixels(*state->baseImage, current));

    // A state with no background records entries without a snapshot.
    EditorScreenState empty;
    empty.setUp();
    empty.pushUndo();
    QVERIFY(!empty.undoStack.back().background);
}

void TestHistory::failedRestoreKeepsTheDocument_data() {
    QTest::addColumn<bool>("redo");
    QTest::newRow("undo") << false;
    QTest::newRow("redo") << true;
}

void TestHistory::failedRestoreKeepsTheDocument() {
    QFETCH(bool, redo);
    FakeEditorUi ui;
    state->setUi(&ui);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shot.png"));
    addShape(QPointF(1, 1), QPointF(20, 20));
    state->pushUndo();
    paintSquare(*state, 10, 10, 30, {255, 0, 0, 255});
    // For the redo row, one undo first gives redo an entry to fail on.
    if (redo) {
        QCoro::waitFor(state->undo());
    }
    // As a tile that does not inflate, or memory running out.
    state->snapshotStore.failNextRestoreForTest = true;
    const Raster before = state->baseImage->detachedCopy();
    const std::vector<ObjectProperties> objectsBefore = propertiesOf(state->objects);
    const std::size_t undoDepth = state->undoStack.size();
    const std::size_t redoDepth = state->redoStack.size();
    state->unsavedChanges = false;

    // Only undo returns its failure message; redo's result is not read.
    std::optional<QString> undoFailure;
    if (redo) {
        QCoro::waitFor(state->redo());
    } else {
        // Told to the caller too, so a script's Undo is not taken for done.
        undoFailure = QCoro::waitFor(state->undo());
    }

    // Exactly one notification, starting "Undo failed: " or "Redo failed: ". For undo, the
    // notification's text is that prefix followed by the returned message.
    QCOMPARE(ui.notifications.size(), 1);
    QVERIFY2(ui.notifications.front().startsWith(redo ? QStringLiteral("Redo failed: ")
                                                      : QStringLiteral("Undo failed: ")),
             qPrintable(ui.notifications.front()));
    if (!redo) {
        QVERIFY(undoFailure);
        QCOMPARE(ui.notifications.front(), QStringLiteral("Undo failed: ") + *undoFailure);
    }
    // Pixels, objects, both stack depths and the unsaved flag all stay as they were before the
    // failed step.
    QVERIFY(samePixels(*state->baseImage, before));
    QVERIFY(propertiesOf(state->objects) == objectsBefore);
    QCOMPARE(state->undoStack.size(), undoDepth);
    QCOMPARE(state->redoStack.size(), redoDepth);
    QVERIFY(!state->unsavedChanges);

    // Save still writes the whole picture the user sees.
    QCoro::waitFor(state->saveTo(path));
    const PngPicture saved = readPngWithLibpng(readFileBytes(path));
    QVERIFY(saved.ok);
    QCOMPARE(saved.width, before.width());
    QCOMPARE(saved.height, before.height());
    // Both points lie outside the rectangle object, so the rasterized shape does not cover them
    // and they show the background.
    for (QPoint p : {QPoint(30, 30), QPoint(50, 90)}) { // outside the rectangle
        const Rgba expected = before.pixel(p.x(), p.y());
        const std::uint8_t* pixel = saved.at(p.x(), p.y());
        QVERIFY((Rgba{pixel[0], pixel[1], pixel[2], pixel[3]}) == expected);
    }
    // The ui is detached before it goes out of scope at the end of this function.
    state->setUi(nullptr);
}

void TestHistory::randomHistoryMatchesTheDocumentsItRecorded_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("compressed"); // every tile only compressed, as old steps are
    QTest::newRow("rgba") << 4 << false;
    QTest::newRow("rgb") << 3 << false;
    QTest::newRow("rgba, compressed") << 4 << true;
}

// Strokes, object edits, pastes and whole-picture changes in a random order
// (a fixed seed), with undos and redos in between and then all the way back
// and forth: after every step the document equals the one recorded when the
// history was at that point, pixel for pixel and object for object, and the
// display shows it.
void TestHistory::randomHistoryMatchesTheDocumentsItRecorded() {
    QFETCH(int, channels);
    QFETCH(bool, compressed);
    struct Document {
        Raster picture;
        std::vector<ObjectProperties> objects;
    };
    // A fixed seed makes every run take the same steps.
    QRandomGenerator random(1919);
    // 0 keeps every tile compressed; otherwise the budget is 8 << 20 bytes, 8 MiB.
    state->snapshotStore.setRawBudget(compressed ? 0 : std::size_t(8) << 20);
    state->baseImage = noiseRaster(700, 130, channels, 7);
    QCoro::waitFor(state->rebuildDisplay());
    const auto current = [&] {
        return Document{state->baseImage->detachedCopy(), propertiesOf(state->objects)};
    };
    std::vector<Document> undoModel;
    std::vector<Document> redoModel;
    Document now = current();
    // After each step the pixels, objects, both stack depths and the display must match the model.
    const auto checkDocument = [&](const char* step, int index) {
        const QByteArray where = QByteArray(step) + " at step " + QByteArray::number(index);
        QVERIFY2(samePixels(*state->baseImage, now.picture), where.constData());
        QVERIFY2(propertiesOf(state->objects) == now.objects, where.constData());
        QCOMPARE(state->undoStack.size(), undoModel.size());
        QCOMPARE(state->redoStack.size(), redoModel.size());
        QImage expected;
        refreshDisplay(*state->baseImage, expected);
        QVERIFY2(state->displayImage == expected, where.constData());
    };
    // Mirrors what one history entry does to the state: the current document is pushed, the oldest
    // is dropped past 30, and redo is emptied.
    const auto recordEdit = [&] {
        undoModel.push_back(now);
        if (undoModel.size() > 30) {
            undoModel.erase(undoModel.begin());
        }
        redoModel.clear();
    };
    // The model moves only when it has an entry, as undo on an empty stack does nothing.
    const auto undoStep = [&] {
        QCoro::waitFor(state->undo());
        if (!undoModel.empty()) {
            redoModel.push_back(std::move(now));
            now = std::move(undoModel.back());
            undoModel.pop_back();
        }
    };
    const auto redoStep = [&] {
        QCoro::waitFor(state->redo());
        if (!redoModel.empty()) {
            undoModel.push_back(std::move(now));
            now = std::move(redoModel.back());
            redoModel.pop_back();
        }
    };
    // A random whole-pixel point inside the current picture, whatever its size is now.
    const auto somewhere = [&] {
        return QPointF(random.bounded(state->baseImage->width()),
                       random.bounded(state->baseImage->height()));
    };
    const Tool brushes[] = {Tool::draw, Tool::blur, Tool::pixelate, Tool::erase};

    for (int step = 0; step < 120; ++step) {
        // Kinds 0–3 are strokes, 4 is a painted square, 5 moves or deletes an object (or adds one
        // when there are none), 6 adds one, 7, 10 and 11 change the whole picture, 8 undoes and 9
        // redoes.
        const int kind = random.bounded(12);
        const bool wholePicture = kind == 7 || kind >= 10;
        if (kind <= 3) { // a brush stroke, as the pointer makes it
            recordEdit();
            state->tool = brushes[random.bounded(4)];
            state->brushSize = 4 + random.bounded(40);
            state->color = random.generate() | 0xFF000000u;
            // A stroke records its own history entry, so there is no pushUndo here.
            state->onPanStart(somewhere());
            for (int i = 0, n = 1 + random.bounded(4); i < n; ++i) {
                state->onPanUpdate(somewhere());
            }
            state->onPanEnd();
        } else if (kind == 4) { // a change no brush reported
            recordEdit();
            state->pushUndo();
            // The side is capped at one less than each dimension, so both position ranges stay at
            // least 1.
            const int side = std::min({1 + random.bounded(30), state->baseImage->width() - 1,
                                       state->baseImage->height() - 1});
            paintSquare(*state, random.bounded(state->baseImage->width() - side),
                        random.bounded(state->baseImage->height() - side), side, {1, 2, 3, 4});
            QCoro::waitFor(state->rebuildDisplay());
        } else if (kind == 5 && !state->objects.empty()) { // move or delete an object
            recordEdit();
            const DrawObjectPtr object =
                state->objects[random.bounded(qsizetype(state->objects.size()))];
            if (random.bounded(2) == 0) {
                state->pushUndo();
                object->move(QPointF(random.bounded(9) - 4, random.bounded(9) - 4));
            } else {
                state->selectedId = object->id;
                // Deleting records its own entry.
                state->deleteSelected();
            }
        } else if (kind == 5 || kind == 6) { // a shape, or a pasted picture
            recordEdit();
            state->pushUndo();
            if (random.bounded(2) == 0) {
                addShape(somewhere(), somewhere(), palette::green);
            } else {
                state->objects.push_back(std::make_shared<DrawObject>(
                    ObjectType::image, somewhere(), somewhere(), palette::transparent, 3.0,
                    QStringLiteral("Pasted Image"), tinyPng()));
            }
        } else if (wholePicture) { // the whole picture changes, or its size
            recordEdit();
            const int width = state->baseImage->width();
            const int height = state->baseImage->height();
            int change = random.bounded(5);
            // The crop needs at least 8 pixels per side; a smaller picture gets a new background
            // instead.
            if (change == 2 && (width < 8 || height < 8)) {
                change = 1; // cropped small enough
            }
            switch (change) {
            case 0: // written without a report
                state->pushUndo();
                state->baseImage->image().invertPixels();
                QCoro::waitFor(state->rebuildDisplay());
                break;
            case 1: // a background of another size, larger or smaller, as no
                    // operation makes it
                state->pushUndo();
                state->baseImage = noiseRaster(300 + random.bounded(400), 60 + random.bounded(70),
                                               channels, random.generate());
                QCoro::waitFor(state->rebuildDisplay());
                break;
            case 2: { // the crop tool: at least half of each side stays
                // The left edge is in [0, width / 3], and the width is at least half of what
                // remains, rounded up. For width 300 and left 50 that gives 125 + [0, 125], so it
                // always fits in the 250 left.
                const int left = random.bounded(width / 3 + 1);
                const int top = random.bounded(height / 3 + 1);
                state->cropRect = QRect(
                    left, top, (width - left + 1) / 2 + random.bounded((width - left) / 2 + 1),
                    (height - top + 1) / 2 + random.bounded((height - top) / 2 + 1));
                // A crop of the whole picture records no entry, so it is trimmed by one pixel to
                // stay an edit, as recordEdit assumes.
                if (*state->cropRect == QRect(0, 0, width, height)) {
                    state->cropRect->setWidth(width - 1);
                }
                QCoro::waitFor(state->applyCrop());
                break;
            }
            case 3: // one blur dab over the whole picture
                state->tool = Tool::blur;
                // The size is the picture's diagonal plus 4: for 700 × 130, about 712 + 4.
                state->brushSize = std::hypot(width, height) + 4;
                state->onPanStart(QPointF(width / 2, height / 2));
                state->onPanEnd();
                break;
            // Two state entries, the paste and the flatten, each get their own model entry, with
            // the pasted document recorded in between.
            default: { // a pasted picture over all of it, then flattened
                state->pushUndo();
                auto pasted = std::make_shared<DrawObject>(
                    ObjectType::image, QPointF(0, 0), QPointF(width, height), palette::transparent,
                    3.0, QStringLiteral("Pasted Image"), tinyPng());
                state->objects.push_back(pasted);
                now = current();
                recordEdit();
                state->selectedId = pasted->id;
                QCoro::waitFor(state->flattenSelected());
                break;
            }
            }
        } else if (kind == 8) {
            for (int i = 0, n = 1 + random.bounded(4); i < n; ++i) {
                undoStep();
            }
        } else {
            for (int i = 0, n = 1 + random.bounded(3); i < n; ++i) {
                redoStep();
            }
        }
        // After an edit, the model takes the document from the state; undo and redo steps have
        // already moved the model themselves.
        if (kind <= 7 || wholePicture) {
            now = current();
        }
        checkDocument("edit or step", step);
        // About one step in eight waits for the store to settle, so both pending and settled
        // snapshots are restored.
        if (random.bounded(8) == 0) {
            state->snapshotStore.waitUntilIdle();
        }
    }
    // To the oldest kept step, to the newest, and back to the oldest.
    for (int pass = 0; pass < 3; ++pass) {
        const bool back = pass != 1;
        int steps = 0;
        while (!(back ? state->undoStack.empty() : state->redoStack.empty())) {
            back ? undoStep() : redoStep();
            checkDocument(back ? "undo to the limit" : "redo to the limit", steps++);
        }
    }
}

void TestHistory::pixelStepsRepaintOnlyTheirAreas_data() {
    QTest::addColumn<QString>("step");
    // Whether undo and redo keep the canvas's picture of the objects and
    // report the changed pixels instead.
    QTest::addColumn<bool>("pixelsOnly");
    QTest::newRow("brush change") << QStringLiteral("brush") << true;
    QTest::newRow("brush change, an object selected at the undo")
        << QStringLiteral("brush, selected") << false;
    QTest::newRow("brush change and an object moved") << QStringLiteral("brush, moved") << false;
    QTest::newRow("object added") << QStringLiteral("added") << false;
    QTest::newRow("crop") << QStringLiteral("crop") << false;
}

void TestHistory::pixelStepsRepaintOnlyTheirAreas() {
    QFETCH(QString, step);
    QFETCH(bool, pixelsOnly);
    // The display is brought up to date first, so the steps below start from a matching picture.
    refreshDisplay(*state->baseImage, state->displayImage);
    addShape({5, 5}, {20, 30});
    addShape({10, 40}, {50, 90}, palette::blue);
    const QRect square(12, 70, 9, 9);
    // A crop records its own entry; every other row calls pushUndo.
    if (step == QLatin1String("crop")) {
        state->cropRect = QRect(4, 4, 40, 60);
        QCoro::waitFor(state->applyCrop());
    } else {
        state->pushUndo();
        if (step.startsWith(QLatin1String("brush"))) {
            paintSquare(*state, square.x(), square.y(), square.width(), {0, 0, 0, 255});
            refreshDisplay(*state->baseImage, state->displayImage);
        }
        if (step == QLatin1String("brush, moved")) {
            state->objects.front()->move({2, 0});
        }
        if (step == QLatin1String("added")) {
            addShape({30, 30}, {40, 40});
        }
    }
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    state->unsavedChanges = false;
    for (const bool undo : {true, false}) {
        // The selection is set again before each step, which turns the step into a full repaint.
        if (step == QLatin1String("brush, selected")) {
            state->selectedId = state->objects.back()->id;
        }
        const quint64 version = state->objectsVersion();
        QSignalSpy changed(state.get(), &EditorScreenState::changed);
        QSignalSpy areas(state.get(), &EditorScreenState::canvasAreaChanged);
        if (undo) {
            QCoro::waitFor(state->undo());
        } else {
            QCoro::waitFor(state->redo());
        }
        // The rest of the screen re-reads the fields either way.
        QCOMPARE(changed.count(), 1);
        QVERIFY(state->unsavedChanges);
        // The objects version stays the same only for a pixel-only step.
        QCOMPARE(state->objectsVersion() == version, pixelsOnly);
        QImage fresh;
        refreshDisplay(*state->baseImage, fresh);
        QVERIFY(fresh == state->displayImage);
        if (pixelsOnly) {
            // The areas reported hold every pixel that changed.
            QRectF reported;
            // The union of the reported areas must cover the whole painted square.
            for (const QList<QVariant>& area : areas) {
                reported |= area.at(0).toRectF();
            }
            QVERIFY(reported.contains(QRectF(square)));
        }
        // Cleared so the redo pass can show that it sets the flag again.
        state->unsavedChanges = false;
    }
}

void TestHistory::emptyStacksDoNothing() {
    QSignalSpy changed(state.get(), &EditorScreenState::changed);
    QCoro::waitFor(state->undo());
    QCoro::waitFor(state->redo());
    QCOMPARE(changed.count(), 0);
    QVERIFY(!state->unsavedChanges);
    QVERIFY(state->undoStack.empty() && state->redoStack.empty());
}

void TestHistory::undoAfterTheScreenWentAwayTouchesNothingAfterItsWait() {
    state->pushUndo();
    addShape({0, 0}, {5, 5});
    state->unsavedChanges = false;
    // The screen is torn down before the undo.
    state->tearDown();
    QCoro::waitFor(state->undo());
    // Background and objects change before the wait; after it, the document
    // of a screen that is gone is not marked as changed.
    QVERIFY(state->objects.empty());
    QVERIFY(!state->unsavedChanges);
}

void TestHistory::deleteSelected() {
    addShape({0, 0}, {1, 1});
    const DrawObjectPtr doomed = addShape({2, 2}, {3, 3});
    state->selectedId = doomed->id;
    // One entry holds both objects as they were; the selection is cleared and the document is
    // marked unsaved.
    state->deleteSelected();
    QCOMPARE(state->objects.size(), std::size_t(1));
    QVERIFY(!state->selectedId);
    QVERIFY(state->unsavedChanges);
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    QCOMPARE(state->undoStack.back().objectsCopy.size(), std::size_t(2));
}

void TestHistory::deleteWithoutSelectionDoesNothing() {
    addShape({0, 0}, {1, 1});
    // With nothing selected, there is no change, no entry and no unsaved flag.
    state->deleteSelected();
    QCOMPARE(state->objects.size(), std::size_t(1));
    QVERIFY(state->undoStack.empty());
    QVERIFY(!state->unsavedChanges);
}

void TestHistory::reorder_data() {
    QTest::addColumn<bool>("toFront");
    QTest::addColumn<int>("selectedIndex");
    QTest::addColumn<QList<int>>("order"); // original indexes after the move
    // The last place in the list is the front: moving index 1 to the front gives {0, 2, 1}, and
    // moving it to the back gives {1, 0, 2}. An object already in place still records one entry.
    QTest::newRow("middle to front") << true << 1 << QList<int>{0, 2, 1};
    QTest::newRow("middle to back") << false << 1 << QList<int>{1, 0, 2};
    QTest::newRow("front stays front") << true << 2 << QList<int>{0, 1, 2};
    QTest::newRow("back stays back") << false << 0 << QList<int>{0, 1, 2};
}

void TestHistory::reorder() {
    QFETCH(bool, toFront);
    QFETCH(int, selectedIndex);
    QFETCH(QList<int>, order);
    const ObjectList original = {addShape({0, 0}, {1, 1}), addShape({1, 1}, {2, 2}),
                                 addShape({2, 2}, {3, 3})};
    state->selectedId = original[selectedIndex]->id;
    toFront ? state->moveSelectedToFront() : state->moveSelectedToBack();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(state->objects[i], original[order[i]]);
    }
    // The moved object stays selected.
    QCOMPARE(state->selectedId, original[selectedIndex]->id);
    QVERIFY(state->unsavedChanges);
    QCOMPARE(state->undoStack.size(), std::size_t(1));

    // Without a selected object nothing is recorded.
    state->selectedId = 987654;
    toFront ? state->moveSelectedToFront() : state->moveSelectedToBack();
    QCOMPARE(state->undoStack.size(), std::size_t(1));
}

QTEST_MAIN(TestHistory)
#include "test_history.moc"
