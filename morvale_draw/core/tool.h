#pragma once

#include <cstddef>

// The current pointer tool. The order is relied on: shape tools and brush
// tools form contiguous runs.
enum class Tool {
    select,
    line,
    arrow,
    rectangle,
    text,
    draw,
    blur,
    pixelate,
    erase,
    // Annotation tools, after the first nine whose indexes stay fixed.
    ellipse,
    marker,
    highlighter,
    pen,
    redact,
    // Cuts the picture to a chosen rectangle.
    crop,
    // Recognises the text in a dragged region and copies it.
    copyText,
};

// How many tools there are; tables with a row per tool are this long.
inline constexpr std::size_t toolCount = std::size_t(Tool::copyText) + 1;

constexpr bool isShapeTool(Tool tool) {
    return tool == Tool::line || tool == Tool::arrow || tool == Tool::rectangle;
}

constexpr bool isBrushTool(Tool tool) {
    return tool == Tool::draw || tool == Tool::blur || tool == Tool::pixelate ||
           tool == Tool::erase;
}
