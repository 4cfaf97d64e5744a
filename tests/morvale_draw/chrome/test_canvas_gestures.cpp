// Drags on the canvas with real mouse events through the window: what the
// screen shows while a brush stroke runs, short drags, and drags whose
// release never comes or whose document goes away.
#include "canvas_window.h"
#include "chrome/dialogs.h"
#include "core/file_io.h"
#include "raster/display_conversion.h"
#include "raster/png_codec.h"
#include "render/canvas_painter.h"
#include "support/raster_fixtures.h"

#include <QApplication>
#include <QCoroTask>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

namespace {

// The three ways interruptedDragEnds takes the button release away from the canvas: a modal card
// over the window, a file dialog in a window of its own, or another window that never becomes
// active.
enum class Interruption { modalCard, fileDialog, releaseElsewhere };

// What the window shows of the canvas view, as last flushed to the screen.
QImage onScreen(const CanvasWindow& canvas) {
    // grabWindow reads the native window back from the screen, so the result is what was last
    // flushed rather than a fresh render; the view's rectangle is then cut out by mapping its
    // origin into the top-level window.
    const QPixmap window = canvas.handle()->screen()->grabWindow(canvas.handle()->winId());
    const QRect view(canvas.view()->mapTo(canvas.window.get(), QPoint(0, 0)),
                     canvas.view()->size());
    // The premultiplied ARGB32 conversion gives the same format expectedView paints into.
    return window.toImage().copy(view).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What the view must show: the raster as it is now, converted for display,
// with the brush outline at the hover position, under the view's transform.
QImage expectedView(const CanvasWindow& canvas) {
    const EditorScreenState& state = canvas.state;
    QImage display;
    // The same display conversion that brushStrokeShowsBeforeRelease checks displayImage against
    // after the release.
    refreshDisplay(*state.baseImage, display);
    QImage frame(canvas.view()->size(), QImage::Format_ARGB32_Premultiplied);
    // Any part of the frame the painter leaves untouched stays black.
    frame.fill(Qt::black);
    QPainter painter(&frame);
    // Painting under the state's view transform puts image coordinates where the view itself draws
    // them.
    painter.setTransform(state.viewTransform->value());
    // The arguments go in the order of CanvasPainter's constructor; the three empty optionals
    // leave those slots unset, and half of brushSize is passed with hoverPosition for the outline.
    CanvasPainter{
        display,      state.objects, state.selectedId,  std::nullopt,        std::nullopt,
        std::nullopt, state.color,   state.strokeWidth, state.hoverPosition, state.brushSize / 2,
        state.zoom}
        .paint(painter, display.size());
    painter.end();
    return frame;
}

// Pixels of two frames that differ by more than a rounding step, as text.
QString differences(const QImage& shown, const QImage& expected) {
    // A size mismatch is reported before any pixel comparison, as a non-empty string, so a
    // QTRY_COMPARE against an empty string keeps failing.
    if (shown.size() != expected.size()) {
        return QStringLiteral("size %1x%2").arg(shown.width()).arg(shown.height());
    }
    int count = 0;
    // first stays at (-1, -1) only when nothing differs, and then it is never reported.
    QPoint first(-1, -1);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            // Each colour channel may differ by up to 2 and alpha is ignored: a red of 100 against
            // 102 passes, against 103 it counts.
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                std::abs(qBlue(a) - qBlue(b)) > 2) {
                // The post-increment records the position only for the first mismatch.
                if (count++ == 0) {
                    first = {x, y};
                }
            }
        }
    }
    // An empty string means the frames match, which is why callers compare with QString().
    return count == 0 ? QString()
                      : QStringLiteral("%1 pixels, first at (%2,%3)")
                            .arg(count)
                            .arg(first.x())
                            .arg(first.y());
}

// An opaque picture of noise, shown 1:1 so that it fills the view.
void showNoise(CanvasWindow& canvas) {
    // Objects and selection are cleared so that only the raster shows in the view.
    canvas.state.objects.clear();
    canvas.state.selectedId.reset();
    canvas.state.baseImage = noiseRaster(800, 600, 3, 41);
    // rebuildDisplay is awaited to completion, so the display image is ready before the window is
    // shown or compared.
    QCoro::waitFor(canvas.state.rebuildDisplay());
    // Scale 1.0 makes one image pixel one logical view pixel.
    canvas.state.viewTransform->set(1.0, QPointF(-100, -100));
}

// The document as the tools left it, to see that hovers change nothing.
struct Snapshot {
    // Only each object's start and end are kept, so the comparison sees moved or added shapes but
    // not colour or type.
    std::vector<std::pair<QPointF, QPointF>> objects;
    Raster raster;
    std::size_t undo = 0;

    // A missing base image gives an empty Raster; otherwise the detached copy keeps later brush
    // edits to baseImage out of the snapshot.
    explicit Snapshot(const EditorScreenState& state)
        : raster(state.baseImage ? state.baseImage->detachedCopy() : Raster()),
          undo(state.undoStack.size()) {
        for (const DrawObjectPtr& object : state.objects) {
            objects.emplace_back(object->start, object->end);
        }
    }

    bool operator==(const Snapshot& other) const {
        // Pixels are compared with samePixels.
        return objects == other.objects && undo == other.undo && samePixels(raster, other.raster);
    }
};

bool noGestureLeft(const EditorScreenState& state) {
    // True only when no drag field is left set: start, current point, anchor, active handle and
    // last brush point.
    return !state.dragStart && !state.dragCurrent && !state.dragAnchor && !state.activeHandle &&
           !state.lastBrushPoint;
}

} // namespace

// Both enums must be registered as metatypes to serve as QTest data columns read back with QFETCH.
Q_DECLARE_METATYPE(Interruption)
Q_DECLARE_METATYPE(Tool)

class TestCanvasGestures : public QObject {
    Q_OBJECT
private slots:
    void brushStrokeShowsBeforeRelease_data();
    void brushStrokeShowsBeforeRelease();
    void shortDragsStillDraw_data();
    void shortDragsStillDraw();
    void interruptedDragEnds_data();
    void interruptedDragEnds();
    void documentGoingAwayCancelsTheDrag_data();
    void documentGoingAwayCancelsTheDrag();
};

void TestCanvasGestures::brushStrokeShowsBeforeRelease_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("draw") << Tool::draw;
    QTest::newRow("blur") << Tool::blur;
    QTest::newRow("pixelate") << Tool::pixelate;
    QTest::newRow("erase") << Tool::erase;
}

void TestCanvasGestures::brushStrokeShowsBeforeRelease() {
    QFETCH(Tool, tool);
    CanvasWindow canvas;
    showNoise(canvas);
    canvas.state.tool = tool;
    canvas.state.color = palette::blue;
    QVERIFY(canvas.show());
    // The screen is repainted asynchronously, so QTRY_COMPARE retries until the grabbed frame
    // matches.
    QTRY_COMPARE(differences(onScreen(canvas), expectedView(canvas)), QString());
    // The copy taken before the press is what the held stroke must differ from.
    const Raster before = canvas.state.baseImage->detachedCopy();

    QTest::mousePress(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(200, 200)));
    // Ten moves of (25, 8) from (200, 200) end at (450, 280), the hover position checked below.
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(canvas.handle(), canvas.at(QPointF(200 + 25 * step, 200 + 8 * step)));
        // The short wait lets each move be handled and painted before the next one.
        QTest::qWait(5);
    }
    // Still held: the dabs so far show, and the outline is at the pointer
    // and nowhere else.
    QVERIFY(!samePixels(*canvas.state.baseImage, before));
    QCOMPARE(canvas.state.hoverPosition, std::optional<QPointF>(QPointF(450, 280)));
    QTRY_COMPARE(differences(onScreen(canvas), expectedView(canvas)), QString());
    // lastBrushPoint still set shows that the stroke is running, not finished.
    QVERIFY(canvas.state.lastBrushPoint);

    QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(450, 280)));
    QImage converted;
    refreshDisplay(*canvas.state.baseImage, converted);
    // After the release, displayImage must equal a fresh conversion of the base image.
    QCOMPARE(canvas.state.displayImage, converted);
    QTRY_COMPARE(differences(onScreen(canvas), expectedView(canvas)), QString());
    QCOMPARE(canvas.state.undoStack.size(), std::size_t(2));
}

void TestCanvasGestures::shortDragsStillDraw_data() {
    QTest::addColumn<Tool>("tool");
    // Offsets are applied in window pixels, so at the scale of 2.0 set below, 3 pixels span 1.5
    // image pixels.
    QTest::addColumn<QPoint>("offset"); // logical pixels
    QTest::newRow("line, 3 px right") << Tool::line << QPoint(3, 0);
    QTest::newRow("arrow, 3 px up") << Tool::arrow << QPoint(0, -3);
    QTest::newRow("rectangle, 2 px each way") << Tool::rectangle << QPoint(2, 2);
    QTest::newRow("draw, 3 px down") << Tool::draw << QPoint(0, 3);
    QTest::newRow("blur, 3 px left") << Tool::blur << QPoint(-3, 0);
    QTest::newRow("pixelate, 3 px right") << Tool::pixelate << QPoint(3, 0);
    QTest::newRow("erase, 2 px diagonal") << Tool::erase << QPoint(-1, 1) * 2;
}

void TestCanvasGestures::shortDragsStillDraw() {
    QFETCH(Tool, tool);
    QFETCH(QPoint, offset);
    CanvasWindow canvas;
    showNoise(canvas);
    canvas.state.tool = tool;
    // Scale 2 shrinks every offset below two image pixels.
    canvas.state.viewTransform->set(2.0, QPointF(-100, -100));
    QVERIFY(canvas.show());
    const Raster before = canvas.state.baseImage->detachedCopy();
    const std::size_t undo = canvas.state.undoStack.size();

    const QPoint from = canvas.at(QPointF(150, 120));
    QTest::mousePress(canvas.handle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas.handle(), from + offset);
    // The press, one move and the release come with no waits in between.
    QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, from + offset);

    // Even a drag this short must leave exactly one undo entry.
    QCOMPARE(canvas.state.undoStack.size(), undo + 1);
    // Shape tools must yield exactly one object; the brush tools must change pixels and add no
    // object.
    if (isShapeTool(tool)) {
        QCOMPARE(canvas.state.objects.size(), std::size_t(1));
        const DrawObject& shape = *canvas.state.objects.front();
        // The shape starts where the button went down.
        QCOMPARE(shape.start, QPointF(150, 120));
        // The shape's end is the release point mapped back to image coordinates, so it may be
        // fractional.
        QCOMPARE(shape.end, canvas.view()->toImage(canvas.inView(from + offset)));
    } else {
        QVERIFY(!samePixels(*canvas.state.baseImage, before));
        QVERIFY(canvas.state.objects.empty());
    }
    QVERIFY(noGestureLeft(canvas.state));
}

void TestCanvasGestures::interruptedDragEnds_data() {
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<Tool>("tool");
    const std::pair<const char*, Interruption> interruptions[] = {
        {"modal card", Interruption::modalCard},
        {"file dialog", Interruption::fileDialog},
        {"release elsewhere", Interruption::releaseElsewhere},
    };
    const std::pair<const char*, Tool> tools[] = {
        {"line", Tool::line}, {"select", Tool::select}, {"draw", Tool::draw}};
    // Every interruption is crossed with every tool: 3 by 3 gives nine rows named "interruption,
    // tool".
    for (const auto& [what, interruption] : interruptions) {
        for (const auto& [name, tool] : tools) {
            QTest::addRow("%s, %s", what, name) << interruption << tool;
        }
    }
}

void TestCanvasGestures::interruptedDragEnds() {
    QFETCH(Interruption, interruption);
    QFETCH(Tool, tool);
    CanvasWindow canvas;
    showNoise(canvas);
    canvas.state.tool = tool;
    // The box runs from (150, 150) to (250, 220) and is placed only for select, so the press at
    // (200, 150) lands on its top edge.
    auto box = std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(150, 150),
                                            QPointF(250, 220), palette::red, 6);
    if (tool == Tool::select) {
        canvas.state.objects.push_back(box);
        canvas.state.selectedId = box->id;
    }
    QVERIFY(canvas.show());

    // A drag that grabs the box's top edge, or draws from there.
    QTest::mousePress(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(200, 150)));
    QTest::mouseMove(canvas.handle(), canvas.at(QPointF(220, 170)));
    QTest::mouseMove(canvas.handle(), canvas.at(QPointF(240, 190)));
    // Line and draw must have a gesture under way at this point; select is exempt from the check.
    QVERIFY(!noGestureLeft(canvas.state) || tool == Tool::select);

    // The release goes where the tools never see it.
    std::unique_ptr<QWidget> elsewhere;
    switch (interruption) {
    case Interruption::modalCard: {
        auto* card =
            new ConfirmDialog(QStringLiteral("New Canvas"), QStringLiteral("Sure?"),
                              QStringLiteral("Cancel"), QStringLiteral("OK"), canvas.window.get());
        // dialogs::run gives a task that resolves with the card's result; Escape below rejects it.
        QCoro::Task<int> answer = dialogs::run(card);
        QTRY_VERIFY(card->isVisible());
        QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(240, 190)));
        QTest::keyClick(canvas.handle(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(std::move(answer)), int(QDialog::Rejected));
        break;
    }
    case Interruption::fileDialog: {
        QFileDialog* dialog = dialogs::makeFileDialog(canvas.window.get(), QFileDialog::AcceptOpen,
                                                      QString(), QString(), {"png"});
        QCoro::Task<std::optional<QString>> answer = dialogs::runFileDialog(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The release is delivered to the file dialog's own window, not to the canvas.
        QTest::mouseRelease(dialog->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        dialog->reject();
        QCOMPARE(QCoro::waitFor(std::move(answer)), std::nullopt);
        // Activating the canvas window again sends the hovers that follow to it.
        canvas.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(canvas.window.get()));
        break;
    }
    case Interruption::releaseElsewhere:
        // Another window under the pointer, which takes neither the keyboard
        // nor anything else from the canvas: only the release is missing.
        elsewhere = std::make_unique<QWidget>();
        // The extra window never becomes active, so the canvas window keeps the keyboard.
        elsewhere->setAttribute(Qt::WA_ShowWithoutActivating);
        elsewhere->resize(100, 100);
        elsewhere->show();
        QVERIFY(QTest::qWaitForWindowExposed(elsewhere.get()));
        QTest::mouseRelease(elsewhere->windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        break;
    }

    // Plain hovers afterwards change nothing.
    const Snapshot ended(canvas.state);
    for (const QPointF point : {QPointF(260, 200), QPointF(300, 260), QPointF(180, 150)}) {
        QTest::mouseMove(canvas.handle(), canvas.at(point));
        QTest::qWait(5);
    }
    QVERIFY(Snapshot(canvas.state) == ended);
    QVERIFY(noGestureLeft(canvas.state));

    // The next press starts a gesture of its own.
    if (tool == Tool::select) {
        // The box is selected again so that the next select drag grabs it.
        canvas.state.selectedId = box->id;
    }
    const Edges boxBefore = Edges::fromPoints(box->start, box->end);
    // The drag runs 20 right and 40 down from a point on the top edge; for select the start moves
    // by the same amount, from (150, 150) to (170, 190).
    canvas.drag(canvas.at(QPointF(box->start.x() + 30, box->start.y())),
                canvas.at(QPointF(box->start.x() + 50, box->start.y() + 40)));
    switch (tool) {
    case Tool::select:
        QCOMPARE(box->start, QPointF(boxBefore.left + 20, boxBefore.top + 40));
        break;
    case Tool::line:
        QCOMPARE(canvas.state.objects.size(), ended.objects.size() + 1);
        break;
    default:
        QVERIFY(!samePixels(*canvas.state.baseImage, ended.raster));
        break;
    }
    QVERIFY(noGestureLeft(canvas.state));
}

void TestCanvasGestures::documentGoingAwayCancelsTheDrag_data() {
    // true sends Ctrl+O and opens next.png; false sends Ctrl+N.
    QTest::addColumn<bool>("open"); // Ctrl+O with a new picture, or Ctrl+N
    QTest::addColumn<Tool>("tool");
    QTest::newRow("Ctrl+N, line") << false << Tool::line;
    QTest::newRow("Ctrl+N, rectangle") << false << Tool::rectangle;
    QTest::newRow("Ctrl+O, arrow") << true << Tool::arrow;
    QTest::newRow("Ctrl+O, draw") << true << Tool::draw;
}

void TestCanvasGestures::documentGoingAwayCancelsTheDrag() {
    QFETCH(bool, open);
    QFETCH(Tool, tool);
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("next.png"));
    const Raster next(300, 200, 3, {0, 128, 0, 255});
    // A solid 300 by 200 picture, written to disk for the Open prompt to return.
    writeFileAtomically(picture, encodePng(next));

    CanvasWindow canvas;
    showNoise(canvas);
    canvas.state.tool = tool;
    // History and the unsaved flag are cleared so that the empty stacks and clean flag checked at
    // the end come only from the document switch.
    canvas.state.clearHistory();
    canvas.state.unsavedChanges = false;
    canvas.ui.openPathAnswers.push_back(picture);
    // A brush has changed pixels by the time Ctrl+O comes: Open then asks
    // before throwing them away, and the user lets them go.
    canvas.ui.confirmAnswers.push_back(true);
    QVERIFY(canvas.show());
    // The view must have focus for the Ctrl shortcut to reach it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(canvas.view()));

    QTest::mousePress(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(120, 110)));
    QTest::mouseMove(canvas.handle(), canvas.at(QPointF(160, 140)));
    QTest::mouseMove(canvas.handle(), canvas.at(QPointF(200, 170)));
    // The shortcut arrives while the button is still held mid-drag.
    QTest::keyClick(canvas.handle(), open ? Qt::Key_O : Qt::Key_N, Qt::ControlModifier);
    if (open) {
        QTRY_COMPARE(canvas.state.filePath, std::optional<QString>(picture));
        // The open is finished only once the pending fit is resolved.
        QTRY_VERIFY(!canvas.state.pendingFit);
        QTest::qWait(50); // the new picture's fit-or-100% decision
        // After the fit decision the transform is reset to 1:1 at the origin, so the remaining
        // moves land on the new picture.
        canvas.state.viewTransform->set(1.0, QPointF(0, 0));
        // The rest of the drag lands on the new picture.
        QTest::mouseMove(canvas.handle(), canvas.at(QPointF(100, 100)));
        QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(100, 100)));
        // The new picture must be untouched: the rest of the old drag draws nothing on it.
        QVERIFY(samePixels(*canvas.state.baseImage, next));
    } else {
        // After Ctrl+N the base image becomes empty; the rest of the drag lands on it.
        QTRY_VERIFY(!canvas.state.baseImage);
        QTest::mouseMove(canvas.handle(), canvas.at(QPointF(210, 180)));
        QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(210, 180)));
    }
    // The wait lets any late events of the drag be handled before the checks.
    QTest::qWait(20);

    // Neither document may keep any trace of the drag: no objects, history or unsaved mark.
    QVERIFY(canvas.state.objects.empty());
    QVERIFY(canvas.state.undoStack.empty());
    QVERIFY(canvas.state.redoStack.empty());
    QVERIFY(!canvas.state.unsavedChanges);
    QVERIFY(noGestureLeft(canvas.state));
}

// QTEST_MAIN creates the application object and runs every private slot as a test.
QTEST_MAIN(TestCanvasGestures)
#include "test_canvas_gestures.moc"
