#pragma once

#include "core/tool.h"

#include <QChar>
#include <optional>

// One letter chooses each tool, without Ctrl; the tooltips show it.
struct ToolKey {
    Tool tool;
    char letter;
};

inline constexpr ToolKey toolKeys[] = {
    {Tool::select, 'V'},  {Tool::line, 'L'},  {Tool::arrow, 'A'},  {Tool::rectangle, 'R'},
    {Tool::ellipse, 'E'}, {Tool::text, 'T'},  {Tool::marker, 'N'}, {Tool::highlighter, 'H'},
    {Tool::pen, 'P'},     {Tool::draw, 'B'},  {Tool::blur, 'U'},   {Tool::pixelate, 'M'},
    {Tool::redact, 'X'},  {Tool::erase, 'W'}, {Tool::crop, 'C'},
};

// The letter of a tool, if it has one.
constexpr std::optional<char> toolKey(Tool tool) {
    for (const ToolKey& entry : toolKeys) {
        if (entry.tool == tool) {
            return entry.letter;
        }
    }
    return std::nullopt;
}

// The tool a Qt key code chooses (Qt::Key_A .. Qt::Key_Z equal 'A' .. 'Z').
constexpr std::optional<Tool> toolForKey(int key) {
    for (const ToolKey& entry : toolKeys) {
        if (entry.letter == key) {
            return entry.tool;
        }
    }
    return std::nullopt;
}

// Tools that draw in the current colour and width as a vector outline.
constexpr bool usesStrokeWidth(Tool tool) {
    return isShapeTool(tool) || tool == Tool::ellipse || tool == Tool::pen;
}

// The tools added for marking up: ellipse, marker, highlighter, pen, redact.
constexpr bool isAnnotationTool(Tool tool) {
    return tool == Tool::ellipse || tool == Tool::marker || tool == Tool::highlighter ||
           tool == Tool::pen || tool == Tool::redact;
}
