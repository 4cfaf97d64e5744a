/*
 * Picks one of three generation sizes from a named shape or the canvas proportions, adds the
 * framing sentence to prompts for objects, centres a returned picture on the canvas through
 * placeCentred, and shortens object labels.
 */
#include "ai/ai_placement.h"

#include "core/picture_placement.h"

#include <algorithm>
#include <array>

namespace {

struct AISize {
    const char* shape;
    const char* size;
};

// Matched by exact, case-sensitive name; a name not listed here falls back to square.
constexpr std::array<AISize, 3> aiSizes{{
    {"square", "1024x1024"},
    {"wide", "1536x1024"},
    {"tall", "1024x1536"},
}};

constexpr qsizetype labelLimit = 30;

} // namespace

QString framedAIPrompt(const QString& prompt) {
    return prompt + QStringLiteral("\n\nShow the whole subject, centered, with a clear margin on "
                                   "every side; nothing cut off by the edges of the image.");
}

QString aiSizeFor(std::optional<int> width, std::optional<int> height,
                  std::optional<QString> shape) {
    if (shape) {
        for (const AISize& entry : aiSizes) {
            if (*shape == QLatin1String(entry.shape)) {
                return QLatin1String(entry.size);
            }
        }
        return QStringLiteral("1024x1024");
    }
    // A named shape always wins over the canvas sides. For example, 1600x1000 gives 1.6, at least
    // 1.25, so wide; 800x1000 gives 0.8, so tall; a ratio between these, or a missing or
    // non-positive side, gives square.
    if (width && height && *width > 0 && *height > 0) {
        const double ratio = static_cast<double>(*width) / *height;
        if (ratio >= 1.25) {
            return QStringLiteral("1536x1024");
        }
        if (ratio <= 0.8) {
            return QStringLiteral("1024x1536");
        }
    }
    return QStringLiteral("1024x1024");
}

Edges placeAIImage(QSizeF canvas, QSizeF image, double fraction) {
    const Placement placed = placeCentred(canvas, image, fraction, true);
    return {placed.start.x(), placed.start.y(), placed.end.x(), placed.end.y()};
}

QString aiObjectLabel(const QString& label) {
    return label.size() > labelLimit ? label.left(labelLimit) : label;
}
