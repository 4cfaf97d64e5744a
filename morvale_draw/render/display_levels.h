#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// Reduced copies of the display picture for views below 100 %. Drawing the
// picture itself smaller with nearest-neighbour sampling drops whole rows and
// columns (1-px lines vanish, letters lose strokes); here level 1 is half the
// size, each pixel the mean of a 2 × 2 block of the picture, level 2 a
// quarter, and so on, and the view is drawn from the nearest level at least
// as large as it by area averaging, so every pixel adds its share.
//
// The levels are made in a worker when the picture is new; a stroke changes
// them only where it painted (areaChanged). Until they are ready the view is
// drawn from the picture itself, as before.
class DisplayLevels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DisplayLevels() override;

    // The display was written in `area` (image pixels) only; `before` is its
    // cacheKey before the write. Levels that were level with it follow.
    void areaChanged(qint64 before, const QImage& display, QRect area);
    // The display's contents are new as a whole.
    void replaced();

    // The level to draw `display` from at `deviceScale` device pixels per
    // image pixel: 0 for the picture itself, n for level n. Starts making
    // the levels when they are not level with the display, and answers 0
    // meanwhile.
    int levelFor(const QImage& display, double deviceScale);
    // Level n ≥ 1, level with the display, or a null image.
    const QImage& level(int n) const;

    // Moves on whenever levels become ready, so a cached canvas is redrawn.
    quint64 version() const { return version_; }

    // Pure parts, for the worker and for tests.
    // Level n + 1 from level n: each pixel the mean of the 2 × 2 block it
    // covers (of the pixels that exist at an odd edge), premultiplied.
    static QImage halved(const QImage& source);
    // Brings `target` (= halved(source)) level with `source` in `area` of
    // the source; returns the area of target that changed.
    static QRect halveArea(const QImage& source, QImage& target, QRect area);
    // Every level down to one whose larger side is at most `smallest`.
    static std::vector<QImage> build(const QImage& display, int smallest = 64);

    // Draws `picture` (the display, or one of its levels, `factor` image
    // pixels per picture pixel) through the painter's transform by area
    // averaging into the device pixels inside the painter's clip. Each
    // device pixel is the mean of the picture's area it covers; a pixel the
    // picture covers only in part gets that share of alpha.
    static void drawAveraged(QPainter& painter, const QImage& picture, double factor,
                             QSize imageSize);

signals:
    void ready();

private:
    void startBuild(const QImage& display);

    std::vector<QImage> levels_; // level 1 at index 0
    qint64 shows_ = 0;           // cacheKey of the display they are level with
    QSize size_;
    bool building_ = false;
    qint64 buildingFor_ = 0;
    quint64 version_ = 0;
    // Written meanwhile: applied to a build that comes back for an older key.
    std::optional<QRect> behind_;
    qint64 behindUpTo_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
