#pragma once

// The canvas view paints its frames over a kept picture of the settled
// canvas. Whatever the user does, a frame must equal the canvas drawn
// directly, object by object, from the editor's values at that moment; and
// the everyday frames (a hover, a brush stroke) must not draw that picture
// whole again. Run at one and at one and a half device pixels per logical
// pixel (test_canvas_layer_cache*.cpp).
#include "canvas_window.h"
#include "chrome/canvas_view.h"
#include "core/markers.h"
#include "raster/display_conversion.h"
#include "render/canvas_painter.h"
#include "render/display_levels.h"

#include <QCoroTask>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <functional>
#include <map>

namespace layer_cache_frames {

// Stripes of colour with dark bars like lines of text, so that a
// highlighter, a mosaic and a brush all have something to work on.
inline QImage busyPicture(QSize size) {
    QImage picture(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const bool bar = y % 40 < 12 && x % 90 < 70;
            line[x] = bar ? qRgb(20, 20, 30) : qRgb(200 + x % 50, 150 + y % 100, (x + y) % 256);
        }
    }
    return picture;
}

inline DrawObjectPtr object(ObjectType type, QPointF start, QPointF end, QRgb color, double size) {
    return std::make_shared<DrawObject>(type, start, end, color, size);
}

inline DrawObjectPtr stroke(ObjectType type, std::vector<QPointF> points, QRgb color, double size) {
    auto made = object(type, points.front(), points.back(), color, size);
    made->points = std::move(points);
    return made;
}

// The fixture's objects, bottom to top, overlapping so that their order
// shows; every one lies inside the picture.
enum Index { rectangle, highlighter, text, ellipse, marker, mosaic, solid, arrow, pen, line };

struct LayerCacheWindow : CanvasWindow {
    LayerCacheWindow() {
        state.baseImage = Raster(busyPicture(imageSize));
        refreshDisplay(*state.baseImage, state.displayImage);
        state.objects = {
            object(ObjectType::rectangle, {60, 60}, {300, 200}, palette::red, 4),
            stroke(ObjectType::highlighter, {{80, 130}, {200, 140}, {420, 150}}, 0xFFFFEB3B, 24),
            object(ObjectType::text, {100, 150}, {100, 150}, 0xFF000000, 3),
            object(ObjectType::ellipse, {200, 100}, {380, 260}, palette::blue, 5),
            object(ObjectType::marker, {330, 190}, {330, 190}, 0xFF4CAF50, 44),
            object(ObjectType::redact, {440, 80}, {540, 170}, palette::red, 12),
            object(ObjectType::redact, {440, 330}, {580, 380}, 0xFF000000, 12),
            object(ObjectType::arrow, {150, 330}, {360, 230}, palette::red, 4),
            stroke(ObjectType::pen, {{500, 220}, {560, 260}, {620, 240}, {700, 300}}, palette::blue,
                   4),
            object(ObjectType::line, {600, 420}, {760, 540}, 0xFF4CAF50, 6),
        };
        state.objects[text]->text = QStringLiteral("Step 1");
        state.objects[mosaic]->mosaic = true;
        renumberMarkers(state.objects);
        state.selectedId.reset();
        state.undoStack.clear();
        state.redoStack.clear();
        // A key of its own: the look-up of a stored key started with the
        // editor then changes nothing when it answers, so it rebuilds
        // nothing in the middle of a test.
        state.apiKey = QStringLiteral("test key");
        // The whole picture in view, at a scale that is no whole number.
        state.viewTransform->set(0.6, QPointF(40, 20));
        state.rebuild();
    }

    qint64 id(Index index) const { return state.objects[index]->id; }

    // The frame the view paints now.
    QImage shown() const {
        return view()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    // The same frame drawn directly from the editor's values.
    QImage drawnDirectly() const {
        const qreal ratio = view()->devicePixelRatio();
        QImage frame(view()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        painter.setClipRect(view()->rect());
        painter.setTransform(state.viewTransform->value());
        CanvasView::painterFor(state).paint(painter, state.displayImage.size());
        return frame;
    }

    // Where the two differ on the picture (beyond it the view's own
    // background shows), or an empty text.
    QString difference() const {
        const QImage a = shown();
        const QImage b = drawnDirectly();
        if (a.size() != b.size()) {
            return QStringLiteral("sizes differ");
        }
        const QTransform toDevice =
            state.viewTransform->value() *
            QTransform::fromScale(a.devicePixelRatio(), a.devicePixelRatio());
        const QRect picture = toDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(imageSize)))
                                  .toAlignedRect()
                                  .adjusted(1, 1, -1, -1)
                                  .intersected(a.rect());
        int count = 0;
        QPoint first;
        for (int y = picture.top(); y <= picture.bottom(); ++y) {
            for (int x = picture.left(); x <= picture.right(); ++x) {
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    first = count == 0 ? QPoint(x, y) : first;
                    ++count;
                }
            }
        }
        if (count == 0) {
            return {};
        }
        return QStringLiteral("%1 pixels differ, first at (%2, %3): %4 shown, %5 drawn")
            .arg(count)
            .arg(first.x())
            .arg(first.y())
            .arg(a.pixel(first), 8, 16)
            .arg(b.pixel(first), 8, 16);
    }

    int wholeRenders() const { return view()->layerCache().wholeRenders(); }

    void press(QPoint point) { QTest::mousePress(handle(), Qt::LeftButton, {}, point); }
    void moveTo(QPoint from, QPoint to) {
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(handle(), from + (to - from) * step / 4);
        }
    }
    void release(QPoint point) { QTest::mouseRelease(handle(), Qt::LeftButton, {}, point); }
};

// One thing a user does, after `prepare` set the stage. `finish` ends a
// gesture left running by `act`, so that a frame in the middle of it is
// compared too.
struct Action {
    std::function<void(LayerCacheWindow&)> prepare;
    std::function<void(LayerCacheWindow&)> act;
    std::function<void(LayerCacheWindow&)> finish;
};

inline std::function<void(LayerCacheWindow&)> useTool(Tool tool, double brushSize = 20) {
    return [tool, brushSize](LayerCacheWindow& w) {
        w.state.tool = tool;
        w.state.brushSize = brushSize;
        w.state.rebuild();
    };
}

inline std::function<void(LayerCacheWindow&)> selectWithTool(Index index) {
    return [index](LayerCacheWindow& w) {
        w.state.tool = Tool::select;
        w.state.selectedId = w.id(index);
        w.state.rebuild();
    };
}

// A press and a few moves, the button still down.
inline std::function<void(LayerCacheWindow&)> holdDrag(QPointF from, QPointF to) {
    return [from, to](LayerCacheWindow& w) {
        w.press(w.at(from));
        w.moveTo(w.at(from), w.at(to));
    };
}

inline std::function<void(LayerCacheWindow&)> releaseAt(QPointF point) {
    return [point](LayerCacheWindow& w) { w.release(w.at(point)); };
}

inline std::function<void(LayerCacheWindow&)> dragFrom(QPointF from, QPointF to) {
    return [from, to](LayerCacheWindow& w) { w.drag(w.at(from), w.at(to)); };
}

// A brush stroke dragged through the window with `tool`.
inline std::function<void(LayerCacheWindow&)> brushStroke(Tool tool, double size, QPointF from,
                                                          QPointF to) {
    return [tool, size, from, to](LayerCacheWindow& w) {
        useTool(tool, size)(w);
        w.drag(w.at(from), w.at(to));
    };
}

// One blur dab whose disc holds the whole picture: every pixel changes.
inline void blurWholePicture(LayerCacheWindow& w, double strength = 4) {
    w.state.tool = Tool::blur;
    w.state.blurStrength = strength;
    w.state.brushSize = std::hypot(w.imageSize.width(), w.imageSize.height()) + 4;
    const QPointF centre(w.imageSize.width() / 2.0, w.imageSize.height() / 2.0);
    w.state.onPanStart(centre);
    w.state.onPanEnd();
}

inline void undoStep(LayerCacheWindow& w) {
    QCoro::waitFor(w.state.undo());
}

inline void redoStep(LayerCacheWindow& w) {
    QCoro::waitFor(w.state.redo());
}

// Runs `first`, then `second`: a stage made of two steps.
inline std::function<void(LayerCacheWindow&)> then(std::function<void(LayerCacheWindow&)> first,
                                                   std::function<void(LayerCacheWindow&)> second) {
    return [first, second](LayerCacheWindow& w) {
        first(w);
        // The stroke's display is brought level after its frame.
        w.shown();
        QTest::qWait(20);
        second(w);
    };
}

// Whether the display shows the background and its reduced copies the
// display, pixel for pixel; an empty text when they do. The reduced copies
// are checked where the view draws from them (below 100 %), and must then
// be level without a new build.
inline QString displayFollows(const LayerCacheWindow& w) {
    QImage fresh;
    refreshDisplay(*w.state.baseImage, fresh);
    if (fresh != w.state.displayImage) {
        return QStringLiteral("the display differs from the background");
    }
    const double deviceScale = w.state.viewTransform->scale() * w.view()->devicePixelRatio();
    if (deviceScale >= 0.999) {
        return {};
    }
    // Asked for the smallest level, they answer one only when level.
    const int n = w.state.displayLevels->levelFor(w.state.displayImage, 1e-3);
    if (n == 0) {
        return QStringLiteral("the reduced copies are not level with the display");
    }
    const std::vector<QImage> made = DisplayLevels::build(w.state.displayImage);
    if (int(made.size()) != n) {
        return QStringLiteral("%1 reduced copies, %2 built afresh").arg(n).arg(made.size());
    }
    for (int level = 1; level <= n; ++level) {
        if (level > int(made.size()) || made[std::size_t(level - 1)] != w.state.displayLevels->level(level)) {
            return QStringLiteral("reduced copy %1 differs").arg(level);
        }
    }
    return {};
}

inline const std::map<QString, Action>& actions() {
    const QPointF markerAt(330, 190);
    const QPointF underTheArrow(255, 280);
    const QPointF onTheHighlighter(120, 134);
    static const std::map<QString, Action> all = {
        {QStringLiteral("nothing"), {{}, [](LayerCacheWindow&) {}, {}}},
        {QStringLiteral("marker placed"),
         {useTool(Tool::marker),
          [](LayerCacheWindow& w) {
              w.state.placeMarker({620, 120});
          },
          {}}},
        {QStringLiteral("rectangle dragged out"),
         {useTool(Tool::rectangle), dragFrom({620, 400}, {760, 520}), {}}},
        {QStringLiteral("during a rectangle drag"),
         {useTool(Tool::rectangle), holdDrag({620, 400}, {760, 520}), releaseAt({760, 520})}},
        {QStringLiteral("during an ellipse drag"),
         {useTool(Tool::ellipse), holdDrag({600, 100}, {700, 200}), releaseAt({700, 200})}},
        {QStringLiteral("object moved under others"),
         {useTool(Tool::select), dragFrom(markerAt, underTheArrow), {}}},
        {QStringLiteral("during a move of an object under others"),
         {useTool(Tool::select), holdDrag(markerAt, underTheArrow), releaseAt(underTheArrow)}},
        {QStringLiteral("during a move of the highlighter"),
         {useTool(Tool::select), holdDrag(onTheHighlighter, {180, 300}), releaseAt({180, 300})}},
        {QStringLiteral("during an endpoint drag"),
         {selectWithTool(arrow), holdDrag({360, 230}, {420, 290}), releaseAt({420, 290})}},
        {QStringLiteral("object deleted"),
         {selectWithTool(ellipse), [](LayerCacheWindow& w) { w.state.deleteSelected(); }, {}}},
        {QStringLiteral("object recoloured"),
         {selectWithTool(highlighter),
          [](LayerCacheWindow& w) { w.state.annotations().recolorSelected(palette::blue); },
          {}}},
        {QStringLiteral("another object selected"),
         {useTool(Tool::select),
          [](LayerCacheWindow& w) {
              w.state.onTapUp(w.state.objects[solid]->start + QPointF(20, 20));
          },
          {}}},
        {QStringLiteral("zoomed"),
         {{}, [](LayerCacheWindow& w) { w.state.zoomAround(QPointF(300, 200), 1.3); }, {}}},
        {QStringLiteral("scrolled"),
         {{}, [](LayerCacheWindow& w) { w.state.panView(QPointF(-37, 23)); }, {}}},
        {QStringLiteral("undone"),
         {[](LayerCacheWindow& w) {
              w.state.tool = Tool::marker;
              w.state.placeMarker(QPointF(360, 200));
          },
          [](LayerCacheWindow& w) {
              w.state.undo();
              QTRY_COMPARE(w.state.objects.size(), std::size_t(10));
          },
          {}}},
        {QStringLiteral("brush stroke undone"),
         {brushStroke(Tool::draw, 16, {120, 420}, {330, 240}), undoStep, {}}},
        {QStringLiteral("brush stroke redone"),
         {then(brushStroke(Tool::draw, 16, {120, 420}, {330, 240}), undoStep), redoStep, {}}},
        {QStringLiteral("blur stroke under a mosaic undone"),
         {brushStroke(Tool::blur, 30, {420, 60}, {420, 200}), undoStep, {}}},
        {QStringLiteral("whole-picture blur undone"),
         {[](LayerCacheWindow& w) { blurWholePicture(w); }, undoStep, {}}},
        {QStringLiteral("whole-picture blur redone"),
         {then([](LayerCacheWindow& w) { blurWholePicture(w); }, undoStep), redoStep, {}}},
        {QStringLiteral("brush stroke over objects"),
         {useTool(Tool::draw), dragFrom({120, 120}, {320, 170}), {}}},
        {QStringLiteral("brush stroke beside a mosaic"),
         {useTool(Tool::draw, 12), dragFrom({436, 90}, {436, 160}), {}}},
        {QStringLiteral("during a brush stroke"),
         {useTool(Tool::pixelate, 30), holdDrag({300, 200}, {380, 160}), releaseAt({380, 160})}},
        {QStringLiteral("during a crop drag"),
         {useTool(Tool::crop), holdDrag({100, 100}, {500, 400}), releaseAt({500, 400})}},
        {QStringLiteral("brush hover"),
         {useTool(Tool::blur),
          [](LayerCacheWindow& w) {
              QTest::mouseMove(w.handle(), w.at(QPointF(250, 250)));
              QTest::mouseMove(w.handle(), w.at(QPointF(270, 240)));
          },
          {}}},
    };
    return all;
}

// The table: every action, and whether it may draw the kept picture whole
// again.
inline void addActionRows() {
    QTest::addColumn<QString>("action");
    // Whether the action may draw the kept picture whole again; the
    // everyday frames must not.
    QTest::addColumn<bool>("drawsWhole");
    const QStringList keeping = {
        QStringLiteral("nothing"),
        QStringLiteral("during a rectangle drag"),
        QStringLiteral("during an ellipse drag"),
        QStringLiteral("brush stroke over objects"),
        QStringLiteral("brush stroke beside a mosaic"),
        QStringLiteral("during a brush stroke"),
        QStringLiteral("brush hover"),
        QStringLiteral("during a crop drag"),
        QStringLiteral("brush stroke undone"),
        QStringLiteral("brush stroke redone"),
        QStringLiteral("blur stroke under a mosaic undone"),
        QStringLiteral("whole-picture blur undone"),
        QStringLiteral("whole-picture blur redone"),
    };
    for (const auto& [name, action] : actions()) {
        QTest::newRow(qPrintable(name)) << name << !keeping.contains(name);
    }
}

inline void checkAction() {
    QFETCH(QString, action);
    QFETCH(bool, drawsWhole);
    LayerCacheWindow canvas;
    QVERIFY(canvas.show());
    QCOMPARE(canvas.difference(), QString());

    const Action& step = actions().at(action);
    if (step.prepare) {
        step.prepare(canvas);
        QCOMPARE(canvas.difference(), QString());
    }
    const int before = canvas.wholeRenders();
    step.act(canvas);
    QCOMPARE(canvas.difference(), QString());
    if (!drawsWhole) {
        QCOMPARE(canvas.wholeRenders(), before);
    }
    if (step.finish) {
        step.finish(canvas);
        QCOMPARE(canvas.difference(), QString());
    }
    // Whatever was left queued for after the frame changes nothing shown.
    QTest::qWait(20);
    QCOMPARE(canvas.difference(), QString());
    if (!drawsWhole && action != QLatin1String("during a rectangle drag") &&
        action != QLatin1String("during an ellipse drag")) {
        QCOMPARE(canvas.wholeRenders(), before);
    }
    if (!step.finish) {
        QCOMPARE(displayFollows(canvas), QString());
    }
}

// A seeded run of brush strokes, whole-picture blurs, undos, redos, pans and
// zoom steps at a given scale, each frame compared with the canvas drawn
// directly. Strokes and the steps of history change pixels only, so none of
// them may draw the kept picture whole again.
inline void checkRandomHistory(double scale, quint32 seed, int steps) {
    LayerCacheWindow canvas;
    canvas.state.viewTransform->set(scale, QPointF(40, 20));
    QVERIFY(canvas.show());
    QVERIFY(QTest::qWaitFor([&] { return displayFollows(canvas).isEmpty(); }, 10000));
    QCOMPARE(canvas.difference(), QString());
    QRandomGenerator random(seed);
    // A point of the picture where the view shows it, so the pointer
    // reaches it.
    const auto point = [&] {
        const QRectF shown = canvas.state.viewTransform->value()
                                 .inverted()
                                 .mapRect(QRectF(canvas.view()->rect()).adjusted(4, 4, -4, -4))
                                 .intersected(QRectF(QPointF(1, 1), QSizeF(canvas.imageSize) - QSizeF(2, 2)));
        return QPointF(shown.left() + random.bounded(shown.width()),
                       shown.top() + random.bounded(shown.height()));
    };
    const Tool brushes[] = {Tool::draw, Tool::blur, Tool::pixelate};
    for (int index = 0; index < steps; ++index) {
        const int roll = random.bounded(100);
        const int before = canvas.wholeRenders();
        QString what;
        bool keepsPicture = true;
        if (roll < 30) {
            const Tool tool = brushes[random.bounded(3)];
            const QPointF from = point();
            const QPointF to = point();
            what = QStringLiteral("stroke");
            canvas.state.tool = tool;
            canvas.state.brushSize = 6 + random.bounded(40);
            canvas.drag(canvas.at(from), canvas.at(to));
        } else if (roll < 36) {
            what = QStringLiteral("whole-picture blur");
            blurWholePicture(canvas, 2 + random.bounded(4));
        } else if (roll < 60) {
            what = QStringLiteral("undo");
            undoStep(canvas);
        } else if (roll < 78) {
            what = QStringLiteral("redo");
            redoStep(canvas);
        } else if (roll < 92) {
            what = QStringLiteral("pan");
            keepsPicture = false;
            canvas.state.panView(QPointF(random.bounded(-60, 60), random.bounded(-60, 60)));
        } else {
            what = QStringLiteral("zoom");
            keepsPicture = false;
            const double factor = random.bounded(2) ? 1.25 : 0.8;
            canvas.state.zoomAround(QPointF(300, 200), canvas.state.viewTransform->scale() * factor);
            // Below 100 % the frames are drawn from reduced copies once they
            // are ready for the new scale.
            QVERIFY(QTest::qWaitFor([&] { return displayFollows(canvas).isEmpty(); }, 10000));
        }
        const QString label = QStringLiteral("step %1 (%2)").arg(index).arg(what);
        const QString shown = canvas.difference();
        QVERIFY2(shown.isEmpty(), qPrintable(label + QStringLiteral(": ") + shown));
        // What was left for after the frame (the stroke's display) changes
        // nothing shown either.
        QTest::qWait(10);
        const QString after = canvas.difference();
        QVERIFY2(after.isEmpty(), qPrintable(label + QStringLiteral(": ") + after));
        const QString display = displayFollows(canvas);
        QVERIFY2(display.isEmpty(), qPrintable(label + QStringLiteral(": ") + display));
        if (keepsPicture) {
            QVERIFY2(canvas.wholeRenders() == before,
                     qPrintable(label + QStringLiteral(" drew the kept picture whole")));
        }
    }
}

inline void checkDragFramesKeepThePicture() {
    // The first frame of a move draws the picture without the moved object;
    // the frames after it only paint that object and those above it.
    LayerCacheWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.tool = Tool::select;
    canvas.press(canvas.at(QPointF(330, 190)));
    canvas.moveTo(canvas.at(QPointF(330, 190)), canvas.at(QPointF(300, 170)));
    canvas.shown();
    const int first = canvas.wholeRenders();
    QPoint from = canvas.at(QPointF(300, 170));
    for (const QPointF to : {QPointF(280, 160), QPointF(260, 150), QPointF(240, 120)}) {
        canvas.moveTo(from, canvas.at(to));
        from = canvas.at(to);
        QCOMPARE(canvas.difference(), QString());
    }
    QCOMPARE(canvas.wholeRenders(), first);
    canvas.release(from);
    QCOMPARE(canvas.state.objects[marker]->start, QPointF(240, 120));
    // Once it is down, the picture holds it again, in its place.
    QCOMPARE(canvas.difference(), QString());
    QCOMPARE(canvas.wholeRenders(), first + 1);
}

} // namespace layer_cache_frames
