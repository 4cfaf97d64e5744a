#pragma once

#include "core/geometry.h"

#include <QSizeF>
#include <QString>
#include <optional>

// The sentence appended to prompts whose picture becomes an object on the
// canvas, after two line feeds, so the subject is not cut off at the edges.
QString framedAIPrompt(const QString& prompt);

// The size to ask for: the named shape's ("square", "wide", "tall"; any
// other name gives square), else one that suits the canvas proportions.
QString aiSizeFor(std::optional<int> width, std::optional<int> height,
                  std::optional<QString> shape);

// The rectangle, centred on the canvas, where a picture of `image` size goes
// when its larger relative side fills `fraction` of the canvas.
Edges placeAIImage(QSizeF canvas, QSizeF image, double fraction);

// A label cut to its first 30 UTF-16 units.
QString aiObjectLabel(const QString& label);
