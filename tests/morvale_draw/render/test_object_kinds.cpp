// Every kind of object has its row in the model's table and in the drawing
// table, and shows on the canvas as it is saved.
#include "core/object_kinds.h"
#include "core/palette.h"
#include "raster/png_codec.h"
#include "render/canvas_painter.h"
#include "render/object_kind_drawing.h"
#include "render/rasterize.h"

#include <QPainter>
#include <QTest>

// Registers ObjectType with Qt's meta-type system so QTest data columns can hold it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Edge length of both the canvas image and the saved raster; the sample coordinates, 40 to 120,
// keep each object inside it.
constexpr int side = 160;

// One object of each kind, well inside a side × side picture.
DrawObjectPtr sample(ObjectType type) {
    const QPointF a(40, 50);
    const QPointF b(120, 110);
    switch (type) {
    case ObjectType::text:
        return std::make_shared<DrawObject>(type, a, a, palette::blue, 3.0, QStringLiteral("Ab"));
    case ObjectType::image: {
        // A 4 × 3, three-channel picture filled red with its middle row blue, encoded to PNG
        // below, so both drawing paths must decode real pixel data that stands out from white.
        Raster picture(4, 3, 3, {200, 40, 40, 255});
        for (int x = 0; x < 4; ++x) {
            picture.setPixel(x, 1, {20, 20, 220, 255});
        }
        auto object = std::make_shared<DrawObject>(type, a, b, 0, 3.0, QStringLiteral("p"),
                                                   encodePng(picture));
        // getUiImage is called once here, before either drawing path sees the object; its return
        // value is not used.
        object->getUiImage();
        return object;
    }
    case ObjectType::marker: {
        // The marker sits on one point, start equal to end, with size 60 and number 3; the hit
        // probe below uses that point.
        auto object = std::make_shared<DrawObject>(type, QPointF(80, 80), QPointF(80, 80),
                                                   palette::green, 60.0);
        object->number = 3;
        return object;
    }
    case ObjectType::highlighter:
    case ObjectType::pen: {
        // Pen and highlighter share one four-point stroke from a to b, at width 6 and 20;
        // points[1], the vertex (70, 95), is where the hit probe looks for kinds whose row has a
        // stroke path.
        auto object = std::make_shared<DrawObject>(type, a, b, palette::blue,
                                                   type == ObjectType::pen ? 6.0 : 20.0);
        object->points = {a, QPointF(70, 95), QPointF(100, 60), b};
        return object;
    }
    // Every other kind, including line, arrow, rectangle and ellipse, is a red, width-6 shape from
    // a to b.
    default:
        return std::make_shared<DrawObject>(type, a, b, palette::red, 6.0);
    }
}

// Pixels that differ clearly from white.
QImage inkOf(const QImage& picture) {
    // Marks a pixel as ink (255 in an 8-bit grey image) when its RGB channels fall more than 120
    // in total below white: (200, 200, 200) is 165 away and counts, (220, 220, 220) is 105 away
    // and does not. Alpha is not read.
    QImage ink(picture.size(), QImage::Format_Grayscale8);
    ink.fill(0);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const int away = (255 - qRed(p)) + (255 - qGreen(p)) + (255 - qBlue(p));
            if (away > 120) {
                ink.setPixel(x, y, 255);
            }
        }
    }
    return ink;
}

} // namespace

class TestObjectKinds : public QObject {
    Q_OBJECT
private slots:
    void everyKindHasItsRows_data();
    void everyKindHasItsRows();
    void showsOnTheCanvasAsItIsSaved_data();
    void showsOnTheCanvasAsItIsSaved();

private:
    void addKinds();
};

void TestObjectKinds::addKinds() {
    QTest::addColumn<ObjectType>("type");
    // Walks every value from 0 to objectKindCount − 1 cast to ObjectType, naming each row by its
    // sample's autoName, so sample is called for every kind.
    for (std::size_t value = 0; value < objectKindCount; ++value) {
        const ObjectType type = ObjectType(value);
        QTest::addRow("%s", qPrintable(sample(type)->autoName())) << type;
    }
}

// Both data functions call addKinds, so the two tests run over the same list of kinds.
void TestObjectKinds::everyKindHasItsRows_data() {
    addKinds();
}

void TestObjectKinds::everyKindHasItsRows() {
    QFETCH(ObjectType, type);
    const ObjectKindRow& model = kindRow(type);
    // Each table lookup must give back the row for the very type asked for.
    QCOMPARE(model.type, type);
    QVERIFY(model.bounds && model.hitTest && model.move && model.name);
    const KindDrawing& drawing = kindDrawing(type);
    QCOMPARE(drawing.type, type);
    QVERIFY(drawing.paint && drawing.burn && drawing.paintBox);
    // readsAround and sample are either both set or both empty.
    QCOMPARE(bool(drawing.readsAround), bool(drawing.sample));

    // The object's own operations are the rows'.
    const DrawObjectPtr object = sample(type);
    const Edges box = object->boundingRect();
    QVERIFY(box.right > box.left && box.bottom > box.top);
    QVERIFY(!object->autoName().isEmpty());
    // A point on the object: its outline for the outlined kinds.
    QPointF on(box.left + 1, box.top + 1);
    if (type == ObjectType::marker || type == ObjectType::line || type == ObjectType::arrow ||
        type == ObjectType::rectangle) {
        on = object->start;
    } else if (type == ObjectType::ellipse) {
        // Here start (40, 50) is the top-left corner, so (80, 50) is the top of the ellipse's
        // outline.
        on = QPointF((object->start.x() + object->end.x()) / 2, object->start.y());
    } else if (model.strokePath) {
        on = object->points[1];
    }
    QVERIFY(object->hitTest(on));
    QVERIFY(!object->hitTest(QPointF(-500, -500)));
    // move must shift start by exactly the given offset.
    const QPointF before = object->start;
    object->move(QPointF(5, -3));
    QCOMPARE(object->start, before + QPointF(5, -3));
    // paintBounds is checked after the move, so it must follow the moved object and still cover
    // its whole bounding box.
    const QRectF reach = CanvasPainter::paintBounds(*object);
    QVERIFY(reach.contains(object->boundingRect().toRectF()));
}

void TestObjectKinds::showsOnTheCanvasAsItIsSaved_data() {
    addKinds();
}

void TestObjectKinds::showsOnTheCanvasAsItIsSaved() {
    QFETCH(ObjectType, type);
    const DrawObjectPtr object = sample(type);

    // On the canvas, as the painter draws settled objects (anti-aliased).
    QImage shown(side, side, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::Antialiasing, true);
        CanvasPainter::paintObject(painter, *object, shown);
    }
    // In the saved picture.
    Raster saved(side, side, 3);
    rasterizeObjects(saved, {object});

    const QImage onCanvas = inkOf(shown);
    // The raster's image is converted to RGB32 so inkOf reads both pictures the same way.
    const QImage inFile = inkOf(saved.image().convertToFormat(QImage::Format_RGB32));
    // both counts pixels inked in both pictures and either those inked in at least one; their
    // ratio below is intersection over union, e.g. 90 shared out of 100 inked gives 0.9.
    int both = 0;
    int either = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool a = qGray(onCanvas.pixel(x, y)) != 0;
            const bool b = qGray(inFile.pixel(x, y)) != 0;
            both += a && b ? 1 : 0;
            either += a || b ? 1 : 0;
        }
    }
    // More than 20 inked pixels are required, which rejects an object that draws nothing in either
    // path and keeps the division below away from zero.
    QVERIFY2(either > 20, "the object shows");
    // Only edges may differ: anti-aliasing on the canvas, whole pixels saved.
    const double agreement = double(both) / double(either);
    QVERIFY2(agreement > 0.8,
             qPrintable(QStringLiteral("%1 of the inked pixels agree").arg(agreement)));
}

QTEST_MAIN(TestObjectKinds)
#include "test_object_kinds.moc"
