/*
 * Builds and keeps reduced copies of a background picture, each half the size of the one before,
 * and draws the picture below 100 % by weighting each picture pixel by how much of a device pixel
 * it covers. levelFor compares the picture's cacheKey and size with what the levels show; on a
 * mismatch it starts a build on a worker thread and answers 0 until the finished handler stores
 * the levels, bumps version_ and emits ready. areaChanged keeps the levels in step with in-place
 * writes by halving only the changed area, level by level, as long as the key before the write is
 * the one the levels show. drawAveraged reads one level and lays its result on device pixels one
 * to one.
 */
#include "render/display_levels.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Weights of one output pixel along one axis: picture pixels first, first +
// 1, ... with weights in 1/4096 of the output pixel.
struct Taps {
    int first = 0;
    int count = 0;
    // At most four taps: the caller draws averaged only when scale times factor exceeds 0.34, so
    // an output pixel spans under three picture pixels and touches at most four.
    std::uint16_t weight[4] = {0, 0, 0, 0};
};

// Weights are fixed point with 4096 as one whole output pixel, so the weights of a fully covered
// output pixel add up to about 4096.
constexpr int weightBits = 12;
constexpr double weightOne = 1 << weightBits;

// For output pixels begin..end-1 along an axis where output pixel i covers
// image [(i - offset) / scale, (i + 1 - offset) / scale), cut to [0, extent),
// and a picture pixel covers `factor` image pixels.
std::vector<Taps> tapsFor(int begin, int end, double offset, double scale, double factor,
                          int extent, int pictureSize) {
    std::vector<Taps> taps(static_cast<std::size_t>(std::max(0, end - begin)));
    const double width = 1.0 / (scale * factor); // picture pixels per output pixel
    for (int i = begin; i < end; ++i) {
        Taps& tap = taps[static_cast<std::size_t>(i - begin)];
        // Both ends are cut to the image, so an output pixel half past the image's edge gets
        // weights summing to about 2048 and comes out half transparent.
        const double from = std::max(0.0, (i - offset) / scale) / factor;
        const double to = std::min<double>(extent, (i + 1 - offset) / scale) / factor;
        // An output pixel wholly outside the image keeps count 0, which the vertical pass skips
        // and leaves transparent.
        if (!(to > from)) {
            continue;
        }
        // Clamping keeps first a valid picture index when rounding puts from at or past the last
        // pixel.
        const int first = std::clamp(static_cast<int>(std::floor(from)), 0, pictureSize - 1);
        tap.first = first;
        for (int p = first; p < pictureSize && p < to && tap.count < 4; ++p) {
            const double overlap = std::min<double>(p + 1, to) - std::max<double>(p, from);
            // For scale 0.3, factor 2 and offset 0, output pixel 0 covers picture [0, 1.667):
            // pixel 0 overlaps 1 and weighs 1 / 1.667 × 4096 ≈ 2458, pixel 1 overlaps 0.667 and
            // weighs about 1638.
            tap.weight[tap.count++] =
                static_cast<std::uint16_t>(std::lround(std::max(0.0, overlap) / width * weightOne));
        }
    }
    return taps;
}

} // namespace

DisplayLevels::~DisplayLevels() {
    *alive_ = false;
}

// Converting to premultiplied first makes the averaging weigh each colour by its alpha; the size
// rounds up, so a 5×3 picture gives 3×2.
QImage DisplayLevels::halved(const QImage& source) {
    const QImage input = source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage target((input.width() + 1) / 2, (input.height() + 1) / 2,
                  QImage::Format_ARGB32_Premultiplied);
    if (target.isNull()) {
        return target;
    }
    halveArea(input, target, input.rect());
    return target;
}

QRect DisplayLevels::halveArea(const QImage& source, QImage& target, QRect area) {
    area = area.intersected(source.rect());
    if (area.isEmpty() || target.isNull()) {
        return {};
    }
    // Target pixel x reads source pixels 2x and 2x + 1, so a source area spanning x 5 to 8 changes
    // target pixels 2 to 4; the returned rect, in the target's coordinates, is what the next level
    // halves.
    const QRect changed = QRect(QPoint(area.left() / 2, area.top() / 2),
                                QPoint(area.right() / 2, area.bottom() / 2))
                              .intersected(target.rect());
    const int width = source.width();
    const int height = source.height();
    for (int y = changed.top(); y <= changed.bottom(); ++y) {
        const int y0 = 2 * y;
        // On an odd-sized source the last row or column is paired with itself, so the edge pixel
        // counts twice.
        const int y1 = std::min(y0 + 1, height - 1);
        const auto* row0 = reinterpret_cast<const QRgb*>(source.constScanLine(y0));
        const auto* row1 = reinterpret_cast<const QRgb*>(source.constScanLine(y1));
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = changed.left(); x <= changed.right(); ++x) {
            const int x0 = 2 * x;
            const int x1 = std::min(x0 + 1, width - 1);
            const QRgb a = row0[x0], b = row0[x1], c = row1[x0], d = row1[x1];
            // Each channel is a byte of the word: sum the four per channel.
            auto channel = [&](int shift) {
                // Adding 2 before dividing by 4 rounds to nearest; since each channel is a mean of
                // values no larger than their alpha, it stays no larger than the mean alpha.
                return (((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                        ((d >> shift) & 0xFF) + 2) >> 2;
            };
            out[x] = (channel(24) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
    }
    return changed;
}

// A failed allocation ends the chain and keeps the levels made so far; levels[0] is level 1, half
// the display's size.
std::vector<QImage> DisplayLevels::build(const QImage& display, int smallest) {
    std::vector<QImage> levels;
    const QImage* previous = &display;
    while (std::max(previous->width(), previous->height()) > smallest) {
        QImage next = halved(*previous);
        if (next.isNull()) {
            break;
        }
        levels.push_back(std::move(next));
        // previous is taken only after push_back, since growing the vector may move its elements.
        previous = &levels.back();
    }
    return levels;
}

// `before` is the picture's cacheKey before the write; `display` already holds the written pixels
// and its new key.
void DisplayLevels::areaChanged(qint64 before, const QImage& display, QRect area) {
    const qint64 after = display.cacheKey();
    if (building_) {
        // Kept for the build under way, as long as every write since it
        // started was told.
        if (behindUpTo_ != 0 && behindUpTo_ == before) {
            behind_ = behind_ ? behind_->united(area) : area;
            behindUpTo_ = after;
        } else {
            behindUpTo_ = 0;
        }
    }
    // Levels made for another state or size are left alone; levelFor rebuilds them.
    if (levels_.empty() || shows_ != before || display.size() != size_) {
        return;
    }
    const QImage* source = &display;
    // Each level is refreshed from the one above it, so the area halves at every step and the loop
    // stops once nothing is left.
    for (QImage& level : levels_) {
        area = halveArea(*source, level, area);
        if (area.isEmpty()) {
            break;
        }
        source = &level;
    }
    // Recording the new key keeps levelFor from rebuilding after a write that has been carried
    // down.
    shows_ = after;
}

// Forgets which picture the levels show, so areaChanged no longer updates them and levelFor builds
// again.
void DisplayLevels::replaced() {
    shows_ = 0;
}

int DisplayLevels::levelFor(const QImage& display, double deviceScale) {
    if (display.isNull() || !(deviceScale > 0) || deviceScale >= 0.999) {
        return 0;
    }
    // Until the levels match, 0 makes the caller draw the picture itself; a build already under
    // way for this key is not started again.
    if (display.cacheKey() != shows_ || display.size() != size_) {
        if (!building_ || buildingFor_ != display.cacheKey()) {
            startBuild(display);
        }
        return 0;
    }
    // The smallest level still at least as large as the view wants.
    int n = 0;
    double scale = deviceScale;
    // For 0.3 the loop reaches 0.6 and returns 1, the half-size level drawn at 0.6; for 0.25 it
    // reaches 0.5 then 1.0 and returns 2, the quarter-size level at one to one, the 1e-9 letting
    // that 1.0 count despite rounding. n never exceeds the number of levels.
    while (scale * 2 <= 1.0 + 1e-9 && n < static_cast<int>(levels_.size())) {
        scale *= 2;
        ++n;
    }
    return n;
}

const QImage& DisplayLevels::level(int n) const {
    static const QImage none;
    // Level n is 2^n times smaller than the display; any other n gives a static null image.
    return n >= 1 && n <= static_cast<int>(levels_.size()) ? levels_[std::size_t(n - 1)] : none;
}

void DisplayLevels::startBuild(const QImage& display) {
    building_ = true;
    buildingFor_ = display.cacheKey();
    behind_.reset();
    // Starting behindUpTo_ at the key being built lets the first write's before key match it.
    behindUpTo_ = buildingFor_;
    const QImage copy = display; // shares; a write meanwhile detaches
    auto* watcher = new QFutureWatcher<std::vector<QImage>>(this);
    const qint64 key = buildingFor_;
    const QSize size = display.size();
    // The handler runs on this object's thread; the watcher is parented to this object, and a
    // watcher of an overtaken build is deleted with its result dropped.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, size] {
        watcher->deleteLater();
        if (!building_ || buildingFor_ != key) {
            return; // a newer build is under way
        }
        building_ = false;
        std::vector<QImage> made = watcher->future().takeResult();
        if (made.empty() && std::max(size.width(), size.height()) > 64) {
            return; // out of memory: the picture itself is drawn
        }
        levels_ = std::move(made);
        size_ = size;
        // The levels show the picture as it was when the build started, which this key records.
        shows_ = key;
        ++version_;
        emit ready();
    });
    watcher->setFuture(QtConcurrent::run([copy] { return build(copy); }));
}

void DisplayLevels::drawAveraged(QPainter& painter, const QImage& picture, double factor,
                                 QSize imageSize) {
    const QTransform device = painter.deviceTransform();
    const double sx = device.m11();
    const double sy = device.m22();
    // Only upright transforms with positive scale are handled; anything else draws nothing here.
    if (picture.isNull() || !(sx > 0) || !(sy > 0) || device.m12() != 0 || device.m21() != 0) {
        return;
    }
    // Work is limited to the device pixels the image and the clip share.
    QRectF wanted = device.mapRect(QRectF(QPointF(0, 0), QSizeF(imageSize)));
    if (painter.hasClipping()) {
        wanted = wanted.intersected(device.mapRect(painter.clipBoundingRect()));
    }
    const QRect out = wanted.toAlignedRect();
    if (out.isEmpty()) {
        return;
    }
    // Device x is sx times image x plus dx, so dx is the offset tapsFor takes.
    const std::vector<Taps> columns = tapsFor(out.left(), out.right() + 1, device.dx(), sx,
                                              factor, imageSize.width(), picture.width());
    const std::vector<Taps> rows = tapsFor(out.top(), out.bottom() + 1, device.dy(), sy, factor,
                                           imageSize.height(), picture.height());
    // The picture rows the output needs, averaged across first.
    int firstRow = picture.height();
    // Only the picture rows some output row reads get a horizontal pass.
    int endRow = 0;
    for (const Taps& tap : rows) {
        if (tap.count > 0) {
            firstRow = std::min(firstRow, tap.first);
            endRow = std::max(endRow, tap.first + tap.count);
        }
    }
    QImage result(out.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        return;
    }
    // Rows without taps are skipped below and stay transparent.
    result.fill(Qt::transparent);
    if (firstRow < endRow) {
        const int outWidth = out.width();
        // Horizontal sums, 16 bits a channel (255 × 4096 >> 4 fits).
        std::vector<std::uint16_t> across(static_cast<std::size_t>(endRow - firstRow) *
                                          static_cast<std::size_t>(outWidth) * 4);
        for (int y = firstRow; y < endRow; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            std::uint16_t* sums =
                across.data() + static_cast<std::size_t>(y - firstRow) * std::size_t(outWidth) * 4;
            for (int i = 0; i < outWidth; ++i) {
                const Taps& tap = columns[std::size_t(i)];
                std::uint32_t b = 0, g = 0, r = 0, a = 0;
                for (int t = 0; t < tap.count; ++t) {
                    const QRgb pixel = line[tap.first + t];
                    const std::uint32_t w = tap.weight[t];
                    b += w * (pixel & 0xFF);
                    g += w * ((pixel >> 8) & 0xFF);
                    r += w * ((pixel >> 16) & 0xFF);
                    a += w * (pixel >> 24);
                }
                // The min guards weights whose rounding adds slightly above 4096.
                sums[4 * i + 0] = static_cast<std::uint16_t>(std::min<std::uint32_t>((b + 8) >> 4, 65535));
                sums[4 * i + 1] = static_cast<std::uint16_t>(std::min<std::uint32_t>((g + 8) >> 4, 65535));
                sums[4 * i + 2] = static_cast<std::uint16_t>(std::min<std::uint32_t>((r + 8) >> 4, 65535));
                sums[4 * i + 3] = static_cast<std::uint16_t>(std::min<std::uint32_t>((a + 8) >> 4, 65535));
            }
        }
        // Weights of 2^12 on both axes, less the 4 bits dropped in the horizontal pass, leave 2^20
        // to divide out; half rounds to nearest.
        constexpr int shift = 2 * weightBits - 4;
        constexpr std::uint32_t half = 1u << (shift - 1);
        for (int j = 0; j < out.height(); ++j) {
            const Taps& tap = rows[std::size_t(j)];
            if (tap.count == 0) {
                continue;
            }
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(j));
            for (int i = 0; i < outWidth; ++i) {
                std::uint32_t c[4] = {0, 0, 0, 0};
                for (int t = 0; t < tap.count; ++t) {
                    const std::uint16_t* sums =
                        across.data() +
                        (static_cast<std::size_t>(tap.first + t - firstRow) * std::size_t(outWidth) +
                         std::size_t(i)) * 4;
                    const std::uint32_t w = tap.weight[t];
                    c[0] += w * sums[0];
                    c[1] += w * sums[1];
                    c[2] += w * sums[2];
                    c[3] += w * sums[3];
                }
                std::uint32_t alpha = std::min<std::uint32_t>((c[3] + half) >> shift, 255);
                auto colour = [&](int k) {
                    // Colours are clamped to alpha so the result stays valid premultiplied data
                    // after rounding.
                    return std::min<std::uint32_t>((c[k] + half) >> shift, alpha);
                };
                line[i] = (alpha << 24) | (colour(2) << 16) | (colour(1) << 8) | colour(0);
            }
        }
    }
    // Laid on the device pixels it was made for.
    painter.save();
    // result is already in device pixels, so it is drawn without the world transform; with the
    // device's pixel ratio set and its corner divided by that ratio, each pixel lands on one
    // device pixel, e.g. ratio 2 and out.left() 101 draw at logical x 50.5.
    painter.resetTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    result.setDevicePixelRatio(ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(out.left() / ratio, out.top() / ratio), result);
    painter.restore();
}
