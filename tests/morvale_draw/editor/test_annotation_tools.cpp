// The annotation tools driven through the editor's operations: one history
// entry per gesture, markers that keep reading 1..n, redactions that save
// nothing of what they cover, editing a text and changing what is selected.
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"
#include "render/canvas_painter.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Drives an EditorScreenState through the gestures, taps, keys and sidebar calls a user would
// make, with a FakeEditorUi that supplies text answers and records the questions asked, then
// checks the objects, undo stack, selection and saved file after each step. The Editor fixture
// owns the state and the fake UI, hands the state a shift-key callback, and turns point lists into
// pan start, updates and end. Undo, redo, saving, cropping and flattening are coroutines that each
// test finishes with QCoro::waitFor before looking at the result. The redaction tests run
// identical steps on two seeded noise pictures that differ only under the hidden box, compare the
// saved PNG bytes, and check every decoded pixel against a canvas painted by CanvasPainter. The
// metatype declarations let Tool and ObjectType serve as data-driven test columns.
Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Test fixture: one editor state wired to a fake UI. It is driven the way input events would drive
// it, so each test sees history, selection and pending objects exactly as a gesture leaves them.
struct Editor {
    EditorScreenState state;
    FakeEditorUi ui;
    // Read only through the shiftHeld callback installed in the constructor, so a test can set it
    // before any gesture and the state sees the new value at that moment.
    bool shift = false;

    // The UI is attached before setUp runs, and the background replaces the base image only
    // afterwards, followed by a synchronous rebuild of the display image. The default picture is
    // 400 by 300 with 3 channels.
    explicit Editor(Raster background = Raster(400, 300, 3)) {
        state.setUi(&ui);
        state.setUp();
        state.baseImage = std::move(background);
        state.rebuildDisplaySync();
        // The lambda captures this, so an Editor must stay where it was built: a copy or move
        // would leave the state reading the old object's shift flag.
        state.shiftHeld = [this] { return shift; };
    }
    // The state holds a pointer to ui, and members are destroyed in reverse order, so ui dies
    // before state; detaching here keeps the state from holding a dangling UI pointer while it is
    // destroyed.
    ~Editor() { state.setUi(nullptr); }

    // The first point starts the pan, every later point is one update, and the pan then ends. The
    // list must not be empty, since the first element is read unconditionally; a two-point list
    // gives exactly one update.
    void drag(std::initializer_list<QPointF> points) {
        auto point = points.begin();
        state.onPanStart(*point);
        for (++point; point != points.end(); ++point) {
            state.onPanUpdate(*point);
        }
        state.onPanEnd();
    }

    // Builds a key press with the given modifiers and returns whether the state took it, which the
    // key tests use to tell handled keys from ignored ones.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return state.handleKeyEvent(event);
    }

    // Marker numbers in the order of state.objects, so a reorder shows up as a changed sequence
    // even when no number changes.
    QStringList markerNumbers() const {
        QStringList numbers;
        for (const DrawObjectPtr& object : state.objects) {
            if (object->type == ObjectType::marker) {
                numbers << QString::number(object->number);
            }
        }
        return numbers;
    }
};

// A noisy opaque picture, like a photo, so a mosaic has something to show.
Raster noise(int width, int height, quint32 seed) {
    // Seeding the generator makes the picture a pure function of the seed, so both runs of a
    // redaction test start from byte-identical pixels.
    QRandomGenerator random(seed);
    Raster picture(width, height, 3);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.scanLine(y);
        // Each row holds width times 3 bytes, one random value per channel, with no alpha channel.
        for (int i = 0; i < width * 3; ++i) {
            row[i] = static_cast<std::uint8_t>(random.bounded(256));
        }
    }
    return picture;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields an empty array, which the callers reject with their
    // isEmpty check before comparing files.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The canvas at 100 %, with nothing live over the finished objects.
QImage paintedCanvas(const EditorScreenState& state, QSize size) {
    // Callers pass the base image's size, so each canvas pixel lines up with the pixel at the same
    // place in the saved PNG.
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    CanvasPainter{state.displayImage,
                  state.objects,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  palette::red,
                  3,
                  std::nullopt,
                  0,
                  1}
        .paint(painter, canvas.size());
    return canvas;
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows that the slot of
// the same name runs once per row.
class TestAnnotationTools : public QObject {
    Q_OBJECT
private slots:
    void dragMakesOneObjectAtTheEnd_data();
    void dragMakesOneObjectAtTheEnd();
    void shiftMakesACircleAndAStraightHighlight();
    void straightHighlightIsDrawnToTheEnd();
    void strokesAreMovedAsAWhole();
    void markersNumberStepsAndRenumberOnDelete();
    void redactedFilesAreIdentical_data();
    void redactedFilesAreIdentical();
    void neighbouringRedactionsShowNothingHidden_data();
    void neighbouringRedactionsShowNothingHidden();
    void newTextsTakeTheTextSize();
    void editingATextIsOneUndoStep();
    void doubleClickEditsTheTextUnderThePointer();
    void recolouringTheSelectionIsOneUndoStep();
    void theSelectionFollowsTheSidebarUnderEveryTool_data();
    void theSelectionFollowsTheSidebarUnderEveryTool();
    void eachToolKeepsItsColour();
    void filledArrowheadIsTheArrowsOwn();
    void aSliderDragIsOneUndoStep();
    void toolKeys_data();
    void toolKeys();
    void toolKeysNeedNoCommandAndNoDialog();
};

void TestAnnotationTools::dragMakesOneObjectAtTheEnd_data() {
    // Columns: the tool chosen, the object type it must produce, and the size that object must
    // carry. The highlighter expects 24, redaction 10, the ellipse and pen 3.
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<double>("size");
    QTest::newRow("ellipse") << Tool::ellipse << ObjectType::ellipse << 3.0;
    QTest::newRow("highlighter") << Tool::highlighter << ObjectType::highlighter << 24.0;
    QTest::newRow("pen") << Tool::pen << ObjectType::pen << 3.0;
    QTest::newRow("redact") << Tool::redact << ObjectType::redact << 10.0;
}

void TestAnnotationTools::dragMakesOneObjectAtTheEnd() {
    QFETCH(Tool, tool);
    QFETCH(ObjectType, type);
    QFETCH(double, size);
    Editor editor;
    editor.state.tool = tool;
    editor.state.color = palette::blue;
    // Calls the pan handlers directly rather than using drag, so the state can be inspected while
    // the gesture is still open.
    editor.state.onPanStart({50, 60});
    editor.state.onPanUpdate({80, 90});
    editor.state.onPanUpdate({120, 100});
    // While dragging: shown as it will be made, not yet an object.
    QVERIFY(editor.state.pendingObject);
    QCOMPARE(editor.state.pendingObject->type, type);
    QVERIFY(editor.state.objects.empty());
    QVERIFY(editor.state.undoStack.empty());
    editor.state.onPanEnd();

    // Only ending the pan commits: exactly one object and exactly one history entry for a start,
    // two updates and an end.
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    QVERIFY(!editor.state.pendingObject);
    const DrawObjectPtr made = editor.state.objects.front();
    QCOMPARE(made->type, type);
    QCOMPARE(made->color, palette::blue);
    QCOMPARE(made->size, size);
    // The object just made becomes the selection.
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(made->id));
    QVERIFY(editor.state.unsavedChanges);
    // Start is the first point and end the last; the middle point (80, 90) leaves no trace in
    // either.
    QCOMPARE(made->start, QPointF(50, 60));
    QCOMPARE(made->end, QPointF(120, 100));
    QCOMPARE(editor.state.tool, tool);

    // Undo takes it away again; redo brings it back whole.
    QCoro::waitFor(editor.state.undo());
    QVERIFY(editor.state.objects.empty());
    QCoro::waitFor(editor.state.redo());
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    // made still holds the pointer taken before the undo, so this compares the redone object's
    // points with what was first committed.
    QCOMPARE(editor.state.objects.front()->points, made->points);
    QCOMPARE(editor.state.objects.front()->type, type);
}

void TestAnnotationTools::shiftMakesACircleAndAStraightHighlight() {
    Editor editor;
    editor.shift = true;
    editor.state.tool = Tool::ellipse;
    // Shift turns the 50 by 20 drag from (100, 100) to (150, 120) into a circle: the end becomes
    // (150, 150), both sides 50, the larger of the two.
    editor.drag({{100, 100}, {140, 110}, {150, 120}});
    QCOMPARE(editor.state.objects.back()->end, QPointF(150, 150));
    editor.state.tool = Tool::highlighter;
    // With shift the highlighter keeps only the first and last points, so the dip through (50,
    // 230) is dropped.
    editor.drag({{10, 200}, {50, 230}, {200, 205}});
    QCOMPARE(editor.state.objects.back()->points, (std::vector<QPointF>{{10, 200}, {200, 205}}));
}

void TestAnnotationTools::straightHighlightIsDrawnToTheEnd() {
    Editor editor;
    editor.shift = true;
    editor.state.tool = Tool::highlighter;
    editor.state.color = palette::blue;
    // Painted at every step of the drag, as the canvas does: the outline
    // made for the first step must not stand for the later ones.
    QImage scratch(400, 300, QImage::Format_ARGB32_Premultiplied);
    // Paints the pending object onto a scratch image at each step of the gesture, the way the live
    // canvas would; the scratch image is never checked.
    auto paintPending = [&] {
        QPainter painter(&scratch);
        CanvasPainter::paintObject(painter, *editor.state.pendingObject);
    };
    editor.state.onPanStart({10, 200});
    editor.state.onPanUpdate({50, 230});
    QVERIFY(editor.state.pendingObject);
    paintPending();
    editor.state.onPanUpdate({120, 203});
    paintPending();
    editor.state.onPanUpdate({300, 205});
    paintPending();
    editor.state.onPanEnd();
    // The committed stroke holds just the start and the final point, not the intermediate ones
    // painted above.
    const DrawObjectPtr stroke = editor.state.objects.back();
    QCOMPARE(stroke->points, (std::vector<QPointF>{{10, 200}, {300, 205}}));

    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    CanvasPainter::paintObject(painter, *stroke);
    painter.end();
    // A raster taken from the base image receives every object, so the flattened pixels are
    // checked as well as the canvas.
    Raster saved = editor.state.baseImage->detachedCopy();
    editor.state.rasterizeAllObjects(saved);
    // Along the whole drag, on the canvas and in the file; beyond it, nothing.
    for (const int x : {20, 100, 200, 290}) {
        // The y of the straight stroke at x: it rises 5 over 290 pixels from (10, 200). At x = 200
        // that is 200 + 5 * 190 / 290 = 203.28, rounded to 203; at x = 290 it is 204.83, rounded
        // to 205.
        const int y = int(std::lround(200 + 5.0 * (x - 10) / 290));
        QVERIFY2(canvas.pixel(x, y) != qRgb(255, 255, 255), qPrintable(QString::number(x)));
        QVERIFY2(!(saved.pixel(x, y) == (Rgba{255, 255, 255, 255})),
                 qPrintable(QString::number(x)));
    }
    // x = 330 lies 30 pixels past the end point at x = 300, so the stroke must not reach it.
    QCOMPARE(canvas.pixel(330, 205), qRgb(255, 255, 255));
}

void TestAnnotationTools::strokesAreMovedAsAWhole() {
    Editor editor;
    editor.state.tool = Tool::pen;
    editor.drag({{100, 100}, {150, 120}, {200, 100}});
    const DrawObjectPtr pen = editor.state.objects.back();
    const std::vector<QPointF> drawn = pen->points;
    // Grabbing it at its first point moves it: strokes have no endpoint handles.
    editor.state.tool = Tool::select;
    editor.drag({{100, 100}, {110, 130}});
    QCOMPARE(pen->points.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        QCOMPARE(pen->points[i], drawn[i] + QPointF(10, 30));
    }
    // One entry for drawing the stroke and one for moving it.
    QCOMPARE(editor.state.undoStack.size(), std::size_t(2));
}

void TestAnnotationTools::markersNumberStepsAndRenumberOnDelete() {
    Editor editor;
    editor.state.tool = Tool::marker;
    // Each tap with the marker tool places one marker and one history entry.
    editor.state.onTapUp({50, 50});
    editor.state.onTapUp({150, 50});
    editor.state.onTapUp({250, 50});
    QCOMPARE(editor.markerNumbers(), QStringList({"1", "2", "3"}));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(3));
    // 44 is the size a new marker gets; the slider test undoes back to this same value.
    QCOMPARE(editor.state.objects.back()->size, 44.0);
    QCOMPARE(editor.state.objects.back()->autoName(), QStringLiteral("Marker 3"));

    // Deletes the middle marker; the last one is renumbered from 3 to 2 but stays where it was
    // placed.
    editor.state.selectedId = editor.state.objects[1]->id;
    editor.state.deleteSelected();
    QCOMPARE(editor.markerNumbers(), QStringList({"1", "2"}));
    QCOMPARE(editor.state.objects.back()->start, QPointF(250, 50));

    // Undo brings back the deleted marker in its old slot, and the numbering returns to 1, 2, 3.
    QCoro::waitFor(editor.state.undo());
    QCOMPARE(editor.markerNumbers(), QStringList({"1", "2", "3"}));
    QCOMPARE(editor.state.objects[1]->start, QPointF(150, 50));

    // Reordering keeps the numbers; the next one continues the count.
    editor.state.selectedId = editor.state.objects[2]->id;
    // objects[2] is the marker numbered 3; moving it to the back puts it first in the list while
    // it keeps its number, giving 3, 1, 2.
    editor.state.moveSelectedToBack();
    QCOMPARE(editor.markerNumbers(), QStringList({"3", "1", "2"}));
    editor.state.onTapUp({50, 150});
    // The new marker continues past the three already on the canvas rather than reusing a number.
    QCOMPARE(editor.state.objects.back()->number, 4);
}

void TestAnnotationTools::redactedFilesAreIdentical_data() {
    // Columns: the redaction box in image coordinates, whether it is a mosaic rather than solid,
    // whether the view is zoomed first, and an optional step taken after it. An empty step means
    // nothing follows the redaction.
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<bool>("mosaic");
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<QString>("after");
    const QList<std::pair<const char*, QRectF>> boxes = {
        {"interior", QRectF(60, 40, 90, 30)},
        {"touching the edge", QRectF(0, 100, 70, 50)},
        {"one pixel", QRectF(120, 120, 1, 1)},
        {"whole picture", QRectF(0, 0, 200, 160)},
        {"past the corner", QRectF(150, 120, 80, 80)},
    };
    // Five boxes, each solid and mosaic, give ten plain rows.
    for (const auto& [name, box] : boxes) {
        QTest::addRow("%s, solid", name) << box << false << false << QString();
        QTest::addRow("%s, mosaic", name) << box << true << false << QString();
    }
    // Drawn with the pointer at 156 %: fractional image coordinates.
    QTest::newRow("after zoom, solid")
        << QRectF(33.6, 21.44, 64.32, 40.96) << false << true << QString();
    QTest::newRow("after zoom, mosaic")
        << QRectF(33.6, 21.44, 64.32, 40.96) << true << true << QString();
    // What the user does next must not bring out what the box hides: pixel
    // brushes dragged across its edges, a picture flattened over its edge, a
    // crop through it followed by a blur.
    const QStringList afters = {"blur", "pixelate", "draw", "erase", "flatten", "crop"};
    // Each follow-up step runs on the interior and edge boxes in both styles, plus the zoomed
    // mosaic: five rows per step, thirty in all.
    for (const QString& after : afters) {
        for (const auto& [name, box] : boxes.mid(0, 2)) {
            QTest::addRow("%s, solid, then %s", name, qPrintable(after))
                << box << false << false << after;
            QTest::addRow("%s, mosaic, then %s", name, qPrintable(after))
                << box << true << false << after;
        }
        QTest::addRow("after zoom, mosaic, then %s", qPrintable(after))
            << QRectF(33.6, 21.44, 64.32, 40.96) << true << true << after;
    }
}

void TestAnnotationTools::redactedFilesAreIdentical() {
    QFETCH(QRectF, box);
    QFETCH(bool, mosaic);
    QFETCH(bool, zoomed);
    QFETCH(QString, after);
    // Two pictures that differ only inside the redaction, e.g. two passwords.
    const Raster first = noise(200, 160, 1);
    Raster second = first.detachedCopy();
    // The pixels the box covers: its edges rounded to whole pixels, with right and bottom
    // exclusive. The interior box (60, 40, 90, 30) covers x 60 to 149 and y 40 to 69; the zoomed
    // box covers x 34 to 97 and y 21 to 61.
    const QRect covered(
        QPoint(int(std::lround(box.left())), int(std::lround(box.top()))),
        QPoint(int(std::lround(box.right())) - 1, int(std::lround(box.bottom())) - 1));
    const Raster other = noise(200, 160, 2);
    // Copies the second noise picture into the covered pixels only; the loop bounds clip the box
    // past the corner to the 200 by 160 picture.
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (covered.contains(x, y)) {
                second.setPixel(x, y, other.pixel(x, y));
            }
        }
    }
    // The pictures must really differ, or identical files afterwards would prove nothing.
    QVERIFY(!(first.image() == second.image()));

    QTemporaryDir directory;
    QList<QByteArray> files;
    QList<QImage> canvases;
    // The same steps run once per picture. The cast gives both pointers one type so the braced
    // list can deduce its element type.
    for (const Raster* picture : {&first, static_cast<const Raster*>(&second)}) {
        Editor editor(picture->detachedCopy());
        if (zoomed) {
            // Lays the canvas out at 800 by 600, goes to 100 %, then zooms in twice, and checks
            // that the zoom is exactly 1.5625.
            editor.state.onCanvasLayout({800, 600});
            editor.state.zoomActual();
            editor.state.zoomIn();
            editor.state.zoomIn();
            QCOMPARE(editor.state.zoom, 1.5625);
        }
        editor.state.tool = Tool::redact;
        editor.state.annotations().redactMosaic = mosaic;
        editor.state.color = palette::black;
        // Top-left through centre to bottom-right, so the finished redaction spans the whole box.
        editor.drag({box.topLeft(), box.center(), box.bottomRight()});
        QCOMPARE(editor.state.objects.size(), std::size_t(1));

        // Where the box lies on the picture now (a crop moves it).
        QRectF area = box;
        // A stroke through the box from side to side, across both edges.
        auto strokeAcross = [&](Tool brush) {
            editor.state.tool = brush;
            editor.state.brushSize = 30;
            editor.state.blurStrength = 10;
            editor.state.pixelSize = 10;
            const double y = std::clamp(area.center().y(), 0.0, 159.0);
            editor.drag({{area.left() - 25, y}, {area.center().x(), y}, {area.right() + 25, y}});
        };
        if (after == "blur") {
            strokeAcross(Tool::blur);
        } else if (after == "pixelate") {
            strokeAcross(Tool::pixelate);
        } else if (after == "draw") {
            editor.state.color = palette::green;
            strokeAcross(Tool::draw);
        } else if (after == "erase") {
            strokeAcross(Tool::erase);
        } else if (after == "flatten") {
            // A half-transparent picture over the box's top-left corner.
            QImage overlay(40, 30, QImage::Format_ARGB32);
            overlay.fill(qRgba(255, 0, 0, 128));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            overlay.save(&buffer, "PNG");
            const QPointF corner = box.topLeft() - QPointF(20, 15);
            editor.state.objects.push_back(std::make_shared<DrawObject>(
                ObjectType::image, corner, corner + QPointF(40, 30), palette::transparent, 3.0,
                QStringLiteral("Pasted Image"), png));
            editor.state.selectedId = editor.state.objects.back()->id;
            QCoro::waitFor(editor.state.flattenSelected());
            QCOMPARE(editor.state.objects.size(), std::size_t(1));
            strokeAcross(Tool::blur);
        } else if (after == "crop") {
            // Cut through the middle of the box, then blur across what is left of it.
            editor.state.cropRect = QRect(int(box.center().x()), 5, 150, 150);
            QCoro::waitFor(editor.state.applyCrop());
            QCOMPARE(editor.state.baseImage->width(), std::min(150, 200 - int(box.center().x())));
            // Moves the box into the cropped picture's coordinates with the same truncated offset
            // used for the crop.
            area.translate(-int(box.center().x()), -5);
            strokeAcross(Tool::blur);
            strokeAcross(Tool::pixelate);
        }
        // Whatever followed, the redaction is still the single object.
        QCOMPARE(editor.state.objects.size(), std::size_t(1));
        QCOMPARE(editor.state.objects.front()->type, ObjectType::redact);
        // Files are named 0.png and 1.png by how many have been saved so far.
        const QString path = directory.filePath(QStringLiteral("%1.png").arg(files.size()));
        QCoro::waitFor(editor.state.saveTo(path));
        files << readAll(path);

        // Rebuilds the display image after the follow-up edits so the canvas is painted from the
        // current picture.
        editor.state.rebuildDisplaySync();
        const QSize size(editor.state.baseImage->width(), editor.state.baseImage->height());
        canvases << paintedCanvas(editor.state, size);
    }
    QVERIFY(!files.front().isEmpty());
    // Byte-identical files mean nothing of what differed under the box reached the file.
    QVERIFY2(files.front() == files.back(), "the saved files differ");

    // The canvas shows what is saved, inside and around the redaction.
    const PngPicture saved = readPngWithLibpng(files.front());
    QVERIFY(saved.ok);
    QCOMPARE(saved.channels, 3);
    for (int y = 0; y < saved.height; ++y) {
        for (int x = 0; x < saved.width; ++x) {
            const std::uint8_t* pixel = saved.at(x, y);
            QCOMPARE(canvases.front().pixel(x, y), qRgb(pixel[0], pixel[1], pixel[2]));
        }
    }
}

void TestAnnotationTools::neighbouringRedactionsShowNothingHidden_data() {
    // Columns: box A, which hides the differing pixels, and its style; the mosaic box B beside it;
    // whether B is drawn first; and an optional brush dragged afterwards.
    QTest::addColumn<QRectF>("hidden");
    QTest::addColumn<bool>("hiddenMosaic");
    QTest::addColumn<QRectF>("beside");
    QTest::addColumn<bool>("besideFirst");
    QTest::addColumn<QString>("after");
    // A mosaic box B whose border pixels lie under box A.
    const QList<std::pair<const char*, QRectF>> besides = {
        {"touching on the right", QRectF(110, 40, 50, 40)},
        {"touching below", QRectF(70, 80, 40, 30)},
        {"overlapping", QRectF(90, 60, 60, 50)},
        {"inside", QRectF(70, 50, 20, 15)},
        {"around", QRectF(40, 20, 100, 80)},
    };
    // Box A spans x 60 to 110 and y 40 to 80, so B "touching on the right" starts exactly at A's
    // right edge, x = 110.
    const QRectF hidden(60, 40, 50, 40);
    // Five placements of B, each with A solid or mosaic and B drawn before or after A: twenty
    // rows. B drawn first lies below A, hence the "below" label.
    for (const auto& [name, beside] : besides) {
        for (const bool hiddenMosaic : {false, true}) {
            for (const bool besideFirst : {false, true}) {
                QTest::addRow("%s, %s box, mosaic %s", name, hiddenMosaic ? "mosaic" : "solid",
                              besideFirst ? "below" : "on top")
                    << hidden << hiddenMosaic << beside << besideFirst << QString();
            }
        }
    }
    // A blur across both reads them as shown too.
    QTest::newRow("touching, mosaic box, then blur")
        << hidden << true << besides.front().second << false << QStringLiteral("blur");
    QTest::newRow("overlapping, solid box, then pixelate")
        << hidden << false << besides[2].second << true << QStringLiteral("pixelate");
}

void TestAnnotationTools::neighbouringRedactionsShowNothingHidden() {
    QFETCH(QRectF, hidden);
    QFETCH(bool, hiddenMosaic);
    QFETCH(QRectF, beside);
    QFETCH(bool, besideFirst);
    QFETCH(QString, after);
    // Two pictures that differ only under box A.
    const Raster first = noise(200, 160, 3);
    Raster second = first.detachedCopy();
    const Raster other = noise(200, 160, 4);
    // toRect of (60, 40, 50, 40) covers x 60 to 109 and y 40 to 79 inclusive; only these pixels
    // take the second noise picture.
    const QRect covered = hidden.toRect();
    for (int y = covered.top(); y <= covered.bottom(); ++y) {
        for (int x = covered.left(); x <= covered.right(); ++x) {
            second.setPixel(x, y, other.pixel(x, y));
        }
    }

    QTemporaryDir directory;
    QList<QByteArray> files;
    QList<QImage> canvases;
    for (const Raster* picture : {&first, static_cast<const Raster*>(&second)}) {
        Editor editor(picture->detachedCopy());
        editor.state.tool = Tool::redact;
        editor.state.color = palette::blue;
        // Sets the mosaic option before each drag, since both boxes share one redact tool.
        auto box = [&](QRectF area, bool mosaic) {
            editor.state.annotations().redactMosaic = mosaic;
            editor.drag({area.topLeft(), area.center(), area.bottomRight()});
        };
        // The drawing order decides which box ends up on top in the object list.
        if (besideFirst) {
            box(beside, true);
            box(hidden, hiddenMosaic);
        } else {
            box(hidden, hiddenMosaic);
            box(beside, true);
        }
        QCOMPARE(editor.state.objects.size(), std::size_t(2));
        if (!after.isEmpty()) {
            editor.state.tool = after == "blur" ? Tool::blur : Tool::pixelate;
            editor.state.brushSize = 30;
            // A 30-wide brush at B's middle height, from x = 20 to 190, crossing both boxes.
            const double y = beside.center().y();
            editor.drag({{20, y}, {100, y}, {190, y}});
        }
        const QString path = directory.filePath(QStringLiteral("%1.png").arg(files.size()));
        QCoro::waitFor(editor.state.saveTo(path));
        files << readAll(path);

        editor.state.rebuildDisplaySync();
        canvases << paintedCanvas(editor.state, QSize(200, 160));
    }
    QVERIFY(!files.front().isEmpty());
    QVERIFY2(files.front() == files.back(), "the saved files differ");
    // Unlike the single-box test, the two canvases must match each other as well as the files.
    QCOMPARE(canvases.front(), canvases.back());

    const PngPicture saved = readPngWithLibpng(files.front());
    QVERIFY(saved.ok);
    for (int y = 0; y < saved.height; ++y) {
        for (int x = 0; x < saved.width; ++x) {
            const std::uint8_t* pixel = saved.at(x, y);
            QCOMPARE(canvases.front().pixel(x, y), qRgb(pixel[0], pixel[1], pixel[2]));
        }
    }
}

void TestAnnotationTools::newTextsTakeTheTextSize() {
    Editor editor;
    editor.state.tool = Tool::text;
    // One answer per tap; each tap with the text tool consumes one.
    editor.ui.textAnswers = {QStringLiteral("abc"), QStringLiteral("abc")};
    QCoro::waitFor(editor.state.onTextTap({10, 10}));
    const DrawObjectPtr standard = editor.state.objects.back();
    // A new text takes the default text size 48 as its font size, while its size stays 3.
    QCOMPARE(standard->fontSize, 48.0);
    QCOMPARE(standard->size, 3.0);
    QCOMPARE(standard->boundingRect(), (Edges{10, 10, 82, 66}));
    editor.state.annotations().setTextSize(72);
    QCoro::waitFor(editor.state.onTextTap({10, 100}));
    QCOMPARE(editor.state.objects.back()->fontSize, 72.0);
    // Raising the text size from 48 to 72 scales the box by 1.5: the values past the tap point
    // grow from 72 and 56 to 108 and 84.
    QCOMPARE(editor.state.objects.back()->boundingRect(), (Edges{10, 100, 118, 184}));
}

void TestAnnotationTools::editingATextIsOneUndoStep() {
    Editor editor;
    auto text = std::make_shared<DrawObject>(ObjectType::text, QPointF(20, 20), QPointF(20, 20),
                                             palette::red, 3, QStringLiteral("Step one"));
    editor.state.objects.push_back(text);
    editor.state.selectedId = text->id;

    // Enter opens it; an unchanged or cancelled answer records nothing.
    editor.ui.textAnswers = {std::nullopt, QStringLiteral("Step one"), QStringLiteral("Step 1")};
    QVERIFY(editor.key(Qt::Key_Return));
    QVERIFY(editor.key(Qt::Key_Enter));
    QVERIFY(editor.state.undoStack.empty());
    QCOMPARE(editor.ui.questions, QStringList({"Edit text", "Edit text"}));
    // The prompt is given the text's current content to edit.
    QCOMPARE(editor.ui.lastEditCurrent, QStringLiteral("Step one"));

    QVERIFY(editor.key(Qt::Key_Return));
    // Only the third prompt, the changed answer, edits the text and records history.
    QCOMPARE(text->text, QStringLiteral("Step 1"));
    QCOMPARE(editor.state.undoStack.size(), std::size_t(1));
    QVERIFY(editor.state.unsavedChanges);
    QCoro::waitFor(editor.state.undo());
    QCOMPARE(editor.state.objects.back()->text, QStringLiteral("Step one"));

    // Without a selected text Enter is not taken.
    QVERIFY(!editor.key(Qt::Key_Return));
}

void TestAnnotationTools::doubleClickEditsTheTextUnderThePointer() {
    Editor editor;
    auto text = std::make_shared<DrawObject>(ObjectType::text, QPointF(20, 20), QPointF(20, 20),
                                             palette::red, 3, QStringLiteral("old"));
    editor.state.objects.push_back(text);
    editor.ui.textAnswers = {QStringLiteral("new")};
    // With the default tool, a double tap at (30, 30) finds the text anchored at (20, 20), selects
    // it, and edits it with the queued answer.
    editor.state.onDoubleTap({30, 30});
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(text->id));
    QCOMPARE(text->text, QStringLiteral("new"));
    // Other tools place rather than edit.
    editor.state.tool = Tool::text;
    editor.state.onDoubleTap({30, 30});
    // The second double tap asks nothing, so the question count stays at 1.
    QCOMPARE(editor.ui.questions.size(), 1);
}

void TestAnnotationTools::recolouringTheSelectionIsOneUndoStep() {
    Editor editor;
    // chooseTool is used here instead of assigning the tool, so per-tool state is switched the way
    // the sidebar would switch it.
    editor.state.chooseTool(Tool::arrow);
    editor.drag({{10, 10}, {100, 100}});
    const DrawObjectPtr arrow = editor.state.objects.back();
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(arrow->id));
    // The arrow just drawn is selected: the colour chosen with the arrow
    // tool still active is the arrow's and the tool's, in one history step.
    const std::size_t entries = editor.state.undoStack.size();
    editor.state.chooseColor(palette::green);
    QCOMPARE(arrow->color, palette::green);
    QCOMPARE(editor.state.color, palette::green);
    QCOMPARE(editor.state.undoStack.size(), entries + 1);
    // Choosing the colour the selection already has adds no history entry.
    editor.state.chooseColor(palette::green); // no change, no entry
    QCOMPARE(editor.state.undoStack.size(), entries + 1);

    // With the select tool only the selection changes: it has no colour of
    // its own.
    editor.state.chooseTool(Tool::select);
    QVERIFY(editor.state.annotations().editsSelection());
    editor.state.chooseColor(palette::blue);
    QCOMPARE(arrow->color, palette::blue);
    QCOMPARE(editor.state.undoStack.size(), entries + 2);
    // Returning to the arrow tool shows its colour is still green: the blue choice under the
    // select tool went only to the arrow.
    editor.state.chooseTool(Tool::arrow);
    QCOMPARE(editor.state.color, palette::green);

    // Undo takes back the object's colours; the tool keeps its own.
    QCoro::waitFor(editor.state.undo());
    QCoro::waitFor(editor.state.undo());
    QCOMPARE(editor.state.objects.back()->color, palette::red);
    QCOMPARE(editor.state.color, palette::green);
}

void TestAnnotationTools::theSelectionFollowsTheSidebarUnderEveryTool_data() {
    QTest::addColumn<Tool>("tool");
    // One row per catalog entry, labelled with that tool's label.
    for (const ToolRow& row : toolCatalog) {
        QTest::addRow("%s", row.label) << row.tool;
    }
}

void TestAnnotationTools::theSelectionFollowsTheSidebarUnderEveryTool() {
    QFETCH(Tool, tool);
    Editor editor;
    // A text note just placed, and a line: each selected in turn.
    editor.state.chooseTool(Tool::text);
    editor.ui.textAnswers = {QStringLiteral("Note")};
    QCoro::waitFor(editor.state.onTextTap({20, 20}));
    const DrawObjectPtr note = editor.state.objects.back();
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(note->id));
    // Switching to any tool keeps the just-placed note selected.
    editor.state.chooseTool(tool);
    QCOMPARE(editor.state.selectedId, std::optional<qint64>(note->id));
    const QRgb toolColorBefore = editor.state.color;
    const double textSizeBefore = editor.state.annotations().textSize;
    const double strokeWidthBefore = editor.state.strokeWidth;

    const std::size_t entries = editor.state.undoStack.size();
    editor.state.chooseColor(palette::blue);
    QCOMPARE(note->color, palette::blue);
    QCOMPARE(editor.state.undoStack.size(), entries + 1);
    // The tool's own colour follows only where the tool draws in colour.
    const bool colored = toolRow(tool).shows(sidebar::color);
    QCOMPARE(editor.state.color, colored ? palette::blue : toolColorBefore);

    // Changes the selected note's font size in one entry; the shared text size follows only when
    // the active tool is the text tool.
    editor.state.annotations().setTextSize(90);
    QCOMPARE(note->fontSize, 90.0);
    QCOMPARE(editor.state.undoStack.size(), entries + 2);
    QCOMPARE(editor.state.annotations().textSize, tool == Tool::text ? 90.0 : textSizeBefore);

    // A width slider does not touch a text; it does a line.
    editor.state.setStrokeWidth(9);
    QCOMPARE(editor.state.undoStack.size(), entries + 2);
    auto line = std::make_shared<DrawObject>(ObjectType::line, QPointF(50, 50), QPointF(90, 60),
                                             palette::red, 3);
    editor.state.objects.push_back(line);
    editor.state.selectedId = line->id;
    // With the line selected, the same call resizes it in one entry; the tool's width follows only
    // if its sidebar shows a width control.
    editor.state.setStrokeWidth(7);
    QCOMPARE(line->size, 7.0);
    QCOMPARE(editor.state.undoStack.size(), entries + 3);
    QCOMPARE(editor.state.strokeWidth,
             toolRow(tool).shows(sidebar::width) ? 7.0 : strokeWidthBefore);
    QCOMPARE(note->fontSize, 90.0);

    // Three undos remove the width, text size and colour entries, leaving the note red at 48. It
    // is still objects.front(), since the line was appended after it.
    QCoro::waitFor(editor.state.undo());
    QCoro::waitFor(editor.state.undo());
    QCoro::waitFor(editor.state.undo());
    QCOMPARE(editor.state.objects.front()->color, palette::red);
    QCOMPARE(editor.state.objects.front()->fontSize, 48.0);
}

void TestAnnotationTools::eachToolKeepsItsColour() {
    Editor editor;
    // The highlighter starts yellow, so the text under it stays readable.
    editor.state.chooseTool(Tool::highlighter);
    QCOMPARE(editor.state.color, palette::yellow);
    editor.drag({{10, 40}, {60, 40}, {120, 40}});
    QCOMPARE(editor.state.objects.back()->color, palette::yellow);

    editor.state.chooseTool(Tool::arrow);
    QCOMPARE(editor.state.color, palette::red);
    // Blue goes to the arrow tool, and the pen, switched to next, still shows its own red.
    editor.state.chooseColor(palette::blue);
    editor.state.chooseTool(Tool::pen);
    QCOMPARE(editor.state.color, palette::red);
    editor.state.chooseColor(palette::black);
    // Tools without a colour leave every tool's colour as it was.
    editor.state.chooseTool(Tool::blur);
    editor.state.chooseTool(Tool::select);
    editor.state.chooseTool(Tool::highlighter);
    QCOMPARE(editor.state.color, palette::yellow);
    editor.state.chooseTool(Tool::arrow);
    QCOMPARE(editor.state.color, palette::blue);
    editor.drag({{10, 100}, {100, 150}});
    QCOMPARE(editor.state.objects.back()->color, palette::blue);
    editor.state.chooseTool(Tool::pen);
    QCOMPARE(editor.state.color, palette::black);
}

void TestAnnotationTools::filledArrowheadIsTheArrowsOwn() {
    Editor editor;
    editor.state.chooseTool(Tool::arrow);
    editor.drag({{10, 10}, {100, 100}});
    const DrawObjectPtr open = editor.state.objects.back();
    QVERIFY(!open->filledHead);
    // The option with the new arrow selected: the arrow's and the tool's.
    editor.state.annotations().setArrowFilled(true);
    QVERIFY(open->filledHead);
    QVERIFY(editor.state.annotations().arrowFilled);
    QCOMPARE(editor.state.undoStack.size(), std::size_t(2));
    editor.drag({{10, 200}, {100, 250}});
    const DrawObjectPtr filled = editor.state.objects.back();
    QVERIFY(filled->filledHead);
    // Kept through history, which holds clones.
    QCoro::waitFor(editor.state.undo());
    QCoro::waitFor(editor.state.undo());
    QVERIFY(!editor.state.objects.back()->filledHead);
    QCoro::waitFor(editor.state.redo());
    QCoro::waitFor(editor.state.redo());
    QCOMPARE(editor.state.objects.size(), std::size_t(2));
    QVERIFY(editor.state.objects.front()->filledHead);
    QVERIFY(editor.state.objects.back()->filledHead);
    // A clone keeps the filled head too, since history works with clones.
    QVERIFY(editor.state.objects.back()->clone()->filledHead);
    // Other kinds have no head to fill.
    editor.state.chooseTool(Tool::line);
    editor.drag({{200, 10}, {300, 100}});
    // With a line selected, turning the option off changes neither the line nor the tool setting,
    // which stays true.
    editor.state.annotations().setArrowFilled(false);
    QVERIFY(!editor.state.objects.back()->filledHead);
    QVERIFY(editor.state.annotations().arrowFilled);
}

void TestAnnotationTools::aSliderDragIsOneUndoStep() {
    Editor editor;
    editor.state.tool = Tool::marker;
    editor.state.onTapUp({100, 100});
    editor.state.tool = Tool::select;
    const DrawObjectPtr marker = editor.state.objects.back();
    const std::size_t entries = editor.state.undoStack.size();
    // Between begin and end, any number of resizes collapse into one history entry; the marker
    // ends at the last size, 70.
    editor.state.annotations().beginSelectedAdjust();
    for (double size : {50.0, 60.0, 70.0}) {
        editor.state.annotations().resizeSelected(size);
    }
    editor.state.annotations().endSelectedAdjust();
    QCOMPARE(marker->size, 70.0);
    QCOMPARE(editor.state.undoStack.size(), entries + 1);
    // Steps outside a drag are an entry each.
    editor.state.annotations().resizeSelected(80);
    editor.state.annotations().resizeSelected(90);
    QCOMPARE(editor.state.undoStack.size(), entries + 3);
    QCoro::waitFor(editor.state.undo());
    QCoro::waitFor(editor.state.undo());
    // Three undos undo both single steps and the grouped drag, back to the marker's starting 44.
    QCoro::waitFor(editor.state.undo());
    QCOMPARE(editor.state.objects.back()->size, 44.0);
}

void TestAnnotationTools::toolKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Tool>("tool");
    for (const ToolRow& entry : toolCatalog) {
        // Each row is named by the tool's letter, and the key code passed is that letter's
        // character value.
        QTest::addRow("%c", entry.letter) << int(entry.letter) << entry.tool;
    }
}

void TestAnnotationTools::toolKeys() {
    QFETCH(int, key);
    QFETCH(Tool, tool);
    Editor editor;
    // Starts from a different tool so the switch can be observed: select, or draw when the row's
    // tool is select itself.
    editor.state.tool = tool == Tool::select ? Tool::draw : Tool::select;
    QVERIFY(editor.key(key));
    QCOMPARE(editor.state.tool, tool);
    // Shift does not block it either.
    editor.state.tool = tool == Tool::select ? Tool::draw : Tool::select;
    // The same key with Shift held must still pick the tool.
    QVERIFY(editor.key(key, Qt::ShiftModifier));
    QCOMPARE(editor.state.tool, tool);
}

void TestAnnotationTools::toolKeysNeedNoCommandAndNoDialog() {
    Editor editor;
    editor.state.tool = Tool::select;
    // With Ctrl or Alt held the letter is not taken as a tool key.
    QVERIFY(!editor.key(Qt::Key_R, Qt::ControlModifier));
    QVERIFY(!editor.key(Qt::Key_R, Qt::AltModifier));
    QVERIFY(editor.key(Qt::Key_C)); // cropping
    QCOMPARE(editor.state.tool, Tool::crop);
    editor.state.tool = Tool::select;
    // While the fake UI reports a modal dialog, a tool letter is ignored and the tool stays as it
    // was.
    editor.ui.modalOpen = true;
    QVERIFY(!editor.key(Qt::Key_R));
    QCOMPARE(editor.state.tool, Tool::select);
    // Every tool has its own letter.
    QSet<char> letters;
    for (const ToolRow& entry : toolCatalog) {
        letters.insert(entry.letter);
    }
    // A set keeps one copy of each letter, so equal sizes mean no two rows share a letter.
    QCOMPARE(letters.size(), qsizetype(std::size(toolCatalog)));
    // Ties the catalog's length to the value of copyText, so the catalog must grow with the enum
    // up to that value.
    QCOMPARE(qsizetype(std::size(toolCatalog)), qsizetype(Tool::copyText) + 1);
}

// Creates the application object and runs every private slot; the moc include is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAnnotationTools)
#include "test_annotation_tools.moc"
