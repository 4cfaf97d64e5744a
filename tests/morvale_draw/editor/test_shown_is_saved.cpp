// What the canvas shows at 100 % is what is saved, for every kind drawn,
// in canvas areas whose leftover around the picture is odd (window heights
// such as 800 and 850): objects drawn with the pointer land on the pixels
// pointed at, on screen and in the file alike.
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "render/canvas_painter.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"

#include <QCoroTask>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// Tool is used as a QTest data column, so it must be registered as a metatype.
Q_DECLARE_METATYPE(Tool)

namespace {

// The pixel comparisons and the uniform base raster both use this 300 by 200 picture.
constexpr int pictureWidth = 300;
constexpr int pictureHeight = 200;

// Editor sets up a state drawing through a fake UI and leaves it at 100 % in a given canvas area,
// so that screen and picture coordinates differ only by a whole-pixel translation.
struct Editor {
    EditorScreenState state;
    FakeEditorUi ui;

    // The UI is attached before setUp, and the base raster is rebuilt into the display image
    // before the layout, so that the layout and zoomActual have a picture to place; shiftHeld
    // always reports false, so no drag is treated as Shift-held.
    explicit Editor(QSizeF area) {
        state.setUi(&ui);
        state.setUp();
        state.baseImage = Raster(pictureWidth, pictureHeight, 3, {236, 240, 232, 255});
        state.rebuildDisplaySync();
        state.shiftHeld = [] { return false; };
        state.onCanvasLayout(area);
        state.zoomActual();
    }
    // ui is declared after state and is therefore destroyed first; detaching it in this body keeps
    // state from holding a pointer to it while both are torn down.
    ~Editor() { state.setUi(nullptr); }

    // The picture point under a pointer at `screen`, as the canvas view maps it.
    QPointF toImage(QPointF screen) const {
        // This inverts the view transform: at scale 1 with translation (250, 216), the screen
        // point (310, 266) maps to picture point (60, 50).
        return (screen - state.viewTransform->translation()) / state.viewTransform->scale();
    }
    QPoint translation() const { return state.viewTransform->translation().toPoint(); }

    // The first point starts the pan and the others update it; the list must hold at least one
    // point, since the first element is read unconditionally.
    void dragOnScreen(std::initializer_list<QPointF> screenPoints) {
        auto point = screenPoints.begin();
        state.onPanStart(toImage(*point));
        for (++point; point != screenPoints.end(); ++point) {
            state.onPanUpdate(toImage(*point));
        }
        state.onPanEnd();
    }

    // The canvas area as the view paints it.
    QImage canvas(QSize area) const {
        // The black fill marks everything outside the picture; only the picture's own area is
        // compared afterwards.
        QImage image(area, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        // The painter takes the canvas view's transform, so picture pixels land on the same screen
        // pixels as in the view.
        painter.setTransform(state.viewTransform->value());
        CanvasPainter{state.displayImage, state.objects, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt,       palette::red,  3,            std::nullopt, 0, 1}
            .paint(painter, state.displayImage.size());
        painter.end();
        return image;
    }

    // The save is asynchronous and is awaited here; the file is then read back with libpng, and a
    // file that fails to open yields a default PngPicture, which the tests reject through `ok`.
    PngPicture saved(const QString& path) {
        QCoro::waitFor(state.saveTo(path));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? readPngWithLibpng(file.readAll()) : PngPicture{};
    }
};

} // namespace

class TestShownIsSaved : public QObject {
    Q_OBJECT
private slots:
    void canvasAndFileAgree_data();
    void canvasAndFileAgree();
    void onePixelRedactionCoversThePixelPointedAt_data();
    void onePixelRedactionCoversThePixelPointedAt();
    void cropStartsAtThePixelPointedAt_data();
    void cropStartsAtThePixelPointedAt();

private:
    QTemporaryDir directory;
};

namespace {

// Canvas areas around a 300 x 200 picture: even and odd leftovers.
const QList<QSizeF> areas = {{800, 633}, {800, 634}, {801, 683}, {1001, 684}};

} // namespace

// Each of the four areas gets the nine tools with the option off, plus a mosaic and a filled-arrow
// row: 44 rows in all.
void TestShownIsSaved::canvasAndFileAgree_data() {
    QTest::addColumn<Tool>("tool");
    // The tool's option: a mosaic redaction, a filled arrowhead.
    QTest::addColumn<bool>("option");
    QTest::addColumn<QSizeF>("area");
    const QList<std::pair<const char*, Tool>> tools = {
        {"line", Tool::line},       {"arrow", Tool::arrow},   {"rectangle", Tool::rectangle},
        {"text", Tool::text},       {"ellipse", Tool::ellipse}, {"pen", Tool::pen},
        {"highlighter", Tool::highlighter}, {"redaction", Tool::redact}, {"marker", Tool::marker},
    };
    for (const QSizeF& area : areas) {
        for (const auto& [name, tool] : tools) {
            QTest::addRow("%s in %dx%d", name, int(area.width()), int(area.height()))
                << tool << false << area;
        }
        QTest::addRow("mosaic redaction in %dx%d", int(area.width()), int(area.height()))
            << Tool::redact << true << area;
        QTest::addRow("filled arrow in %dx%d", int(area.width()), int(area.height()))
            << Tool::arrow << true << area;
    }
}

// Both option flags take the same column value, and colour and width are fixed, so rows differ
// only in tool, option and area.
void TestShownIsSaved::canvasAndFileAgree() {
    QFETCH(Tool, tool);
    QFETCH(bool, option);
    QFETCH(QSizeF, area);
    Editor editor(area);
    // The comparison is pixel for pixel, which holds only at 100 %.
    QCOMPARE(editor.state.zoom, 1.0);
    editor.state.tool = tool;
    editor.state.annotations().redactMosaic = option;
    editor.state.annotations().arrowFilled = option;
    editor.state.color = palette::blue;
    editor.state.strokeWidth = 5;
    const QPoint t = editor.translation();
    // The text tool places text with a tap instead of a drag; the fake UI supplies the string, and
    // the tap lands half a pixel inside a screen pixel.
    if (tool == Tool::text) {
        editor.ui.textAnswers = {QStringLiteral("Shown, saved: Wg@1")};
        QCoro::waitFor(editor.state.onTextTap(editor.toImage(QPointF(t) + QPointF(20.5, 60.5))));
    } else {
        // A curved drag through the middle of the picture, in screen pixels.
        editor.dragOnScreen({QPointF(t) + QPointF(60, 50), QPointF(t) + QPointF(120, 90),
                             QPointF(t) + QPointF(170, 110), QPointF(t) + QPointF(230, 150)});
    }
    // The gesture must produce exactly one object, and for arrows its filled head must match the
    // option.
    QCOMPARE(editor.state.objects.size(), std::size_t(1));
    if (tool == Tool::arrow) {
        QCOMPARE(editor.state.objects.back()->filledHead, option);
    }

    // The data tag names the file, so no row overwrites another row's file.
    const PngPicture saved =
        editor.saved(directory.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag())));
    QVERIFY(saved.ok);
    const QImage canvas = editor.canvas(area.toSize());
    int worst = 0;
    QPoint where;
    // Picture pixel (x, y) is compared with canvas pixel (x + t.x, y + t.y) on red, green and blue
    // only; the largest difference and its place are kept for the failure message.
    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            const std::uint8_t* file = saved.at(x, y);
            const QRgb screen = canvas.pixel(x + t.x(), y + t.y());
            const int difference =
                std::max({std::abs(file[0] - qRed(screen)), std::abs(file[1] - qGreen(screen)),
                          std::abs(file[2] - qBlue(screen))});
            if (difference > worst) {
                worst = difference;
                where = QPoint(x, y);
            }
        }
    }
    // A difference of one level is allowed for rounding between the two paths; anything more
    // counts as a mismatch.
    QVERIFY2(
        worst <= 1,
        qPrintable(
            QStringLiteral("%1 levels apart at %2,%3").arg(worst).arg(where.x()).arg(where.y())));
}

// One row per canvas area, with no tool column.
void TestShownIsSaved::onePixelRedactionCoversThePixelPointedAt_data() {
    QTest::addColumn<QSizeF>("area");
    for (const QSizeF& area : areas) {
        QTest::addRow("%dx%d", int(area.width()), int(area.height())) << area;
    }
}

void TestShownIsSaved::onePixelRedactionCoversThePixelPointedAt() {
    QFETCH(QSizeF, area);
    Editor editor(area);
    editor.state.tool = Tool::redact;
    editor.state.annotations().redactMosaic = false;
    editor.state.color = palette::black;
    // The pointer on screen pixel (t + 100, t + 100) and dragged one pixel on.
    const QPointF pointed = QPointF(editor.translation()) + QPointF(100, 100);
    // The drag moves one pixel in two half-pixel steps, so the redaction should cover exactly that
    // one pixel.
    editor.dragOnScreen({pointed, pointed + QPointF(0.5, 0.5), pointed + QPointF(1, 1)});
    const PngPicture saved =
        editor.saved(directory.filePath(QStringLiteral("one-%1.png").arg(QTest::currentDataTag())));
    QVERIFY(saved.ok);
    // In the 5 by 5 block around (100, 100), only the centre may be black, judged by its first two
    // channels being 0; a neighbour turning black would show a one-pixel shift.
    for (int y = 98; y <= 102; ++y) {
        for (int x = 98; x <= 102; ++x) {
            const bool black = saved.at(x, y)[0] == 0 && saved.at(x, y)[1] == 0;
            QVERIFY2(black == (x == 100 && y == 100),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // And the canvas shows it on the screen pixel pointed at.
    const QImage canvas = editor.canvas(area.toSize());
    // The same pixel on screen is black while the one below it is not, so the canvas and the file
    // agree on which pixel was covered.
    QCOMPARE(canvas.pixel(pointed.toPoint()), qRgb(0, 0, 0));
    QVERIFY(canvas.pixel(pointed.toPoint() + QPoint(0, 1)) != qRgb(0, 0, 0));
}

// The crop test reuses the same area rows.
void TestShownIsSaved::cropStartsAtThePixelPointedAt_data() {
    onePixelRedactionCoversThePixelPointedAt_data();
}

void TestShownIsSaved::cropStartsAtThePixelPointedAt() {
    QFETCH(QSizeF, area);
    Editor editor(area);
    editor.state.tool = Tool::crop;
    // A drag of (120, 60) screen pixels starting at picture point (40, 100) must give a crop of
    // exactly that origin and size at 100 %.
    const QPointF from = QPointF(editor.translation()) + QPointF(40, 100);
    editor.dragOnScreen({from, from + QPointF(50, 30), from + QPointF(120, 60)});
    QVERIFY(editor.state.cropRect);
    QCOMPARE(editor.state.cropRect->topLeft(), QPoint(40, 100));
    QCOMPARE(editor.state.cropRect->size(), QSize(120, 60));
}

QTEST_MAIN(TestShownIsSaved)
#include "test_shown_is_saved.moc"
