#pragma once

#include "core/draw_object.h"
#include "raster/raster.h"

#include <QImage>

class QPainter;

// The cells of the kind table (render/object_kind_drawing.h) that live with
// the canvas painter and the rasteriser.
namespace kind_parts {

// canvas_painter.cpp
void paintLine(QPainter& canvas, const DrawObject& object, const QImage& background);
void paintArrow(QPainter& canvas, const DrawObject& object, const QImage& background);
void paintRectangle(QPainter& canvas, const DrawObject& object, const QImage& background);
void paintText(QPainter& canvas, const DrawObject& object, const QImage& background);
void paintImage(QPainter& canvas, const DrawObject& object, const QImage& background);

// rasterize.cpp
void burnLine(Raster& raster, const DrawObject& object, const QImage& mosaic);
void burnArrow(Raster& raster, const DrawObject& object, const QImage& mosaic);
void burnRectangle(Raster& raster, const DrawObject& object, const QImage& mosaic);
void burnText(Raster& raster, const DrawObject& object, const QImage& mosaic);
void burnImage(Raster& raster, const DrawObject& object, const QImage& mosaic);
// Through the kind's shared drawing (KindDrawing::draw).
void burnDrawn(Raster& raster, const DrawObject& object, const QImage& mosaic);

} // namespace kind_parts
