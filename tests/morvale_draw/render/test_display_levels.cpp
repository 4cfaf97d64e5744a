// The background below 100 %: every pixel adds its share (1-px lines and the
// strokes of small text stay visible), from reduced copies made in a worker
// and followed where a stroke paints; from 100 % up, sharp squares.
#include "core/palette.h"
#include "render/canvas_painter.h"
#include "render/display_levels.h"

#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

namespace {

constexpr int pageWidth = 420;
constexpr int pageHeight = 300;

// A page of 1-px text and 1-px lines, black on white, no smoothing: the
// pixels a reduced view used to drop.
QImage page() {
    QImage image(pageWidth, pageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setPen(Qt::black);
    for (int y = 20; y < 120; y += 7) {
        painter.drawLine(10, y, 200, y); // horizontal, 1 px
    }
    for (int x = 220; x < 400; x += 7) {
        painter.drawLine(x, 20, x, 120); // vertical, 1 px
    }
    QFont font;
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    for (int line = 0; line < 8; ++line) {
        painter.drawText(10, 150 + line * 16,
                         QStringLiteral("installed Settings connection illicit 1111 ||| lll"));
    }
    painter.end();
    return image;
}

// The page through the canvas painter at `scale`, its corner at `offset`.
QImage shown(const QImage& image, double scale, QPointF offset, DisplayLevels* levels) {
    QImage canvas((QSizeF(image.size()) * scale).toSize() + QSize(8, 8),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.translate(offset);
    painter.scale(scale, scale);
    const ObjectList none;
    CanvasPainter canvasPainter{image, none, {}, {}, {}, {}, palette::red, 3, {}, 0, scale};
    canvasPainter.levels = levels;
    canvasPainter.paint(painter, image.size());
    painter.end();
    return canvas;
}

double darkness(QRgb pixel) {
    return 255.0 - qGray(pixel);
}

// Ready levels for `image`, made by the worker as the canvas would make them.
void makeReady(DisplayLevels& levels, const QImage& image) {
    QSignalSpy ready(&levels, &DisplayLevels::ready);
    QCOMPARE(levels.levelFor(image, 0.3), 0); // starts the worker
    QVERIFY(ready.wait(10000));
    QVERIFY(levels.levelFor(image, 0.3) > 0);
}

} // namespace

class TestDisplayLevels : public QObject {
    Q_OBJECT
private slots:
    void reducedViewKeepsEveryLine_data();
    void reducedViewKeepsEveryLine();
    void fromFullSizeUpPixelsAreSquares_data();
    void fromFullSizeUpPixelsAreSquares();
    void levelsAreBoxAverages();
    void aStrokeUpdatesTheLevelsWhereItPaints();
    void levelsFollowOnlyWhatTheyWereTold();
};

void TestDisplayLevels::reducedViewKeepsEveryLine_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("withLevels");
    for (const double scale : {0.5, 0.64, 0.89, 0.3, 0.2}) {
        for (const bool withLevels : {true, false}) {
            if (!withLevels && scale < 0.34) {
                continue; // far out, the levels do the work
            }
            QTest::addRow("%d %%%s", int(std::lround(scale * 100)),
                          withLevels ? ", levels" : ", picture itself")
                << scale << QPointF(3, 2) << withLevels;
        }
    }
    QTest::newRow("64 %, half-pixel offset") << 0.64 << QPointF(3.5, 2.5) << true;
}

void TestDisplayLevels::reducedViewKeepsEveryLine() {
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(bool, withLevels);
    const QImage image = page();
    DisplayLevels levels;
    if (withLevels) {
        makeReady(levels, image);
    }
    const QImage canvas = shown(image, scale, offset, withLevels ? &levels : nullptr);

    // Every 1-px line: the view rows (columns) around it are darker, by at
    // least 40 % of the share a line that thin can have.
    const double least = 0.4 * 255 * scale;
    for (int y = 20; y < 120; y += 7) {
        const int row = int(std::floor(y * scale + offset.y()));
        double best = 0;
        for (int r = row - 1; r <= row + 1; ++r) {
            double sum = 0;
            int count = 0;
            for (int x = int(20 * scale + offset.x()); x < int(190 * scale + offset.x()); ++x) {
                sum += darkness(canvas.pixel(x, r));
                ++count;
            }
            best = std::max(best, sum / count);
        }
        QVERIFY2(best >= least, qPrintable(QStringLiteral("horizontal line at %1: %2 < %3")
                                               .arg(y).arg(best).arg(least)));
    }
    for (int x = 220; x < 400; x += 7) {
        const int column = int(std::floor(x * scale + offset.x()));
        double best = 0;
        for (int c = column - 1; c <= column + 1; ++c) {
            double sum = 0;
            int count = 0;
            for (int y = int(30 * scale + offset.y()); y < int(110 * scale + offset.y()); ++y) {
                sum += darkness(canvas.pixel(c, y));
                ++count;
            }
            best = std::max(best, sum / count);
        }
        QVERIFY2(best >= least, qPrintable(QStringLiteral("vertical line at %1: %2 < %3")
                                               .arg(x).arg(best).arg(least)));
    }
    // The text keeps its ink where it is: every 12 × 12 area of the page
    // has, shown, the darkness it has (what nearest sampling loses or
    // doubles one stroke at a time).
    constexpr int cell = 12;
    for (int top = 140; top + cell <= 280; top += cell) {
        for (int left = 0; left + cell <= 400; left += cell) {
            double ink = 0;
            for (int y = top; y < top + cell; ++y) {
                for (int x = left; x < left + cell; ++x) {
                    ink += darkness(image.pixel(x, y));
                }
            }
            const QRectF area(QPointF(left, top) * scale + offset,
                              QSizeF(cell, cell) * scale);
            // The view pixels wholly inside the area, and the same share of
            // the page's ink.
            const QRect inner(QPoint(int(std::ceil(area.left())), int(std::ceil(area.top()))),
                              QPoint(int(std::floor(area.right())) - 1,
                                     int(std::floor(area.bottom())) - 1));
            double shownInk = 0;
            for (int y = inner.top(); y <= inner.bottom(); ++y) {
                for (int x = inner.left(); x <= inner.right(); ++x) {
                    shownInk += darkness(canvas.pixel(x, y));
                }
            }
            const double expected =
                ink / (cell * cell) * double(inner.width()) * inner.height();
            // Edges of the inner area cut strokes; allow a third of a stroke
            // per edge pixel.
            const double slack = 0.34 * 255 * 2 * (inner.width() + inner.height()) * scale + 1;
            QVERIFY2(std::abs(shownInk - expected) <= slack,
                     qPrintable(QStringLiteral("text near %1,%2: %3 vs %4")
                                    .arg(left).arg(top).arg(shownInk).arg(expected)));
        }
    }
}

void TestDisplayLevels::fromFullSizeUpPixelsAreSquares_data() {
    QTest::addColumn<double>("scale");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("200 %") << 2.0;
    QTest::newRow("300 %") << 3.0;
}

void TestDisplayLevels::fromFullSizeUpPixelsAreSquares() {
    QFETCH(double, scale);
    QImage image(130, 90, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, 0xFF000000 | random.bounded(0x1000000u));
        }
    }
    DisplayLevels levels;
    makeReady(levels, image);
    const QPointF offset(4, 3);
    const QImage canvas = shown(image, scale, offset, &levels);
    for (int y = 0; y < int(image.height() * scale); ++y) {
        for (int x = 0; x < int(image.width() * scale); ++x) {
            const QRgb expected = image.pixel(int(x / scale), int(y / scale));
            QCOMPARE(canvas.pixel(x + 4, y + 3), expected);
        }
    }
}

void TestDisplayLevels::levelsAreBoxAverages() {
    QImage image(5, 3, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            image.setPixel(x, y, qRgba(x * 50, y * 100, 10, 255));
        }
    }
    const QImage half = DisplayLevels::halved(image);
    QCOMPARE(half.size(), QSize(3, 2));
    // Rounded means of each 2 × 2 block; at the odd edges of what exists.
    QCOMPARE(half.pixel(0, 0), qRgba(25, 50, 10, 255));
    QCOMPARE(half.pixel(1, 0), qRgba(125, 50, 10, 255));
    QCOMPARE(half.pixel(2, 0), qRgba(200, 50, 10, 255));
    QCOMPARE(half.pixel(0, 1), qRgba(25, 200, 10, 255));
    QCOMPARE(half.pixel(2, 1), qRgba(200, 200, 10, 255));
    const std::vector<QImage> all = DisplayLevels::build(QImage(1000, 300, image.format()), 64);
    QCOMPARE(int(all.size()), 4); // 500, 250, 125, 63
    QCOMPARE(all.back().size(), QSize(63, 19));
}

void TestDisplayLevels::aStrokeUpdatesTheLevelsWhereItPaints() {
    QImage image = page();
    DisplayLevels levels;
    makeReady(levels, image);
    const quint64 version = levels.version();
    // A dab: the display written in one area, then told.
    const QRect dab(101, 37, 31, 29);
    const qint64 before = image.cacheKey();
    {
        QPainter painter(&image);
        painter.fillRect(dab, QColor(200, 30, 60));
    }
    levels.areaChanged(before, image, dab);
    // Level with the display without another build...
    QCOMPARE(levels.levelFor(image, 0.2), 2);
    QCOMPARE(levels.version(), version);
    // ...and equal to levels made from it whole.
    const std::vector<QImage> whole = DisplayLevels::build(image);
    for (int n = 1; n <= int(whole.size()); ++n) {
        QCOMPARE(levels.level(n), whole[std::size_t(n - 1)]);
    }
}

void TestDisplayLevels::levelsFollowOnlyWhatTheyWereTold() {
    QImage image = page();
    DisplayLevels levels;
    makeReady(levels, image);
    // Written without a word: the levels are not used until made again.
    image.setPixel(0, 0, 0xFFFF0000);
    QCOMPARE(levels.levelFor(image, 0.2), 0);
    QSignalSpy ready(&levels, &DisplayLevels::ready);
    QVERIFY(ready.wait(10000));
    QCOMPARE(levels.levelFor(image, 0.2), 2);
    QCOMPARE(levels.level(1).pixel(0, 0), DisplayLevels::halved(image).pixel(0, 0));
}

QTEST_MAIN(TestDisplayLevels)
#include "test_display_levels.moc"
