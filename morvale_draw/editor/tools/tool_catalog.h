#pragma once

#include "core/draw_object.h"
#include "core/tool.h"
#include "editor/tools/tool_behaviour.h"

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

// The settings the sidebar shows for a tool, and for a selected object the
// sections of the tool that makes its kind.
namespace sidebar {
enum Section : unsigned {
    color = 1u << 0,
    width = 1u << 1,
    size = 1u << 2,
    strength = 1u << 3,
    block = 1u << 4,
    // The redaction style; with the mosaic chosen, the block size shows too.
    mosaic = 1u << 5,
    textSize = 1u << 6,
    markerSize = 1u << 7,
    highlighterWidth = 1u << 8,
    // An arrow's head: open, or filled.
    arrowHead = 1u << 9,
};
} // namespace sidebar

// One row per tool: everything the top bar, the keyboard, the sidebar, the
// remembered settings and the pointer need to know about it. A new tool is a
// value in Tool, a row here and, when it acts differently from every
// behaviour so far, a behaviour file in this folder.
struct ToolRow {
    Tool tool;
    // Chooses the tool, without Ctrl; the tooltip shows it.
    char letter;
    // The Material icon's glyph name.
    const char* icon;
    // The tooltip's name; also names the top bar button ("toolButton_" + label).
    const char* label;
    // A tooltip saying more than "label (letter)", or null.
    const char* tooltipText;
    // How the preference store names the tool across runs.
    const char* rememberedName;
    // The top bar leaves a gap between groups.
    int group;
    unsigned sections;
    // The kind of object the tool makes, if it makes one.
    std::optional<ObjectType> makes;
    const ToolBehaviour& (*behaviour)();

    QString tooltip() const;
    bool shows(sidebar::Section section) const { return (sections & section) != 0; }
};

// In the order of the top bar.
inline constexpr std::array<ToolRow, toolCount> toolCatalog{{
    {Tool::select, 'V', "near_me", "Select", nullptr, "select", 0, 0, std::nullopt,
     selectBehaviour},
    {Tool::line, 'L', "show_chart", "Line", nullptr, "line", 1, sidebar::color | sidebar::width,
     ObjectType::line, shapeBehaviour},
    {Tool::arrow, 'A', "arrow_right_alt", "Arrow", nullptr, "arrow", 1,
     sidebar::color | sidebar::width | sidebar::arrowHead, ObjectType::arrow, shapeBehaviour},
    {Tool::rectangle, 'R', "crop_square", "Rect", nullptr, "rectangle", 1,
     sidebar::color | sidebar::width, ObjectType::rectangle, shapeBehaviour},
    {Tool::ellipse, 'E', "radio_button_unchecked", "Ellipse", nullptr, "ellipse", 1,
     sidebar::color | sidebar::width, ObjectType::ellipse, annotationBehaviour},
    {Tool::text, 'T', "text_fields", "Text", nullptr, "text", 1, sidebar::color | sidebar::textSize,
     ObjectType::text, textBehaviour},
    {Tool::marker, 'N', "looks_one", "Marker", nullptr, "marker", 1,
     sidebar::color | sidebar::markerSize, ObjectType::marker, markerBehaviour},
    {Tool::highlighter, 'H', "border_color", "Highlighter", nullptr, "highlighter", 1,
     sidebar::color | sidebar::highlighterWidth, ObjectType::highlighter, annotationBehaviour},
    {Tool::pen, 'P', "gesture", "Pen", nullptr, "pen", 1, sidebar::color | sidebar::width,
     ObjectType::pen, annotationBehaviour},
    {Tool::draw, 'B', "brush", "Draw", nullptr, "draw", 2, sidebar::color | sidebar::size,
     std::nullopt, brushBehaviour},
    {Tool::blur, 'U', "blur_on", "Blur", nullptr, "blur", 2, sidebar::size | sidebar::strength,
     std::nullopt, brushBehaviour},
    {Tool::pixelate, 'M', "grid_view", "Pixel", nullptr, "pixelate", 2,
     sidebar::size | sidebar::block, std::nullopt, brushBehaviour},
    {Tool::redact, 'X', "visibility_off", "Redact",
     "Redact (X): covers for good, cannot be reversed", "redact", 2,
     sidebar::color | sidebar::mosaic, ObjectType::redact, annotationBehaviour},
    {Tool::erase, 'W', "auto_fix_high", "Erase", nullptr, "erase", 2, sidebar::size, std::nullopt,
     brushBehaviour},
    {Tool::crop, 'C', "crop", "Crop", nullptr, "crop", 2, 0, std::nullopt, cropBehaviour},
    {Tool::copyText, 'O', "document_scanner", "Copy text",
     "Copy text (O): drag over text to copy it; Ctrl+Shift+C copies all", "copy_text", 3, 0,
     std::nullopt, textReadingBehaviour},
}};

namespace tool_catalog_check {
// Every tool has exactly one row, and no two rows share a letter.
constexpr bool everyToolOnce() {
    for (std::size_t value = 0; value < toolCount; ++value) {
        int rows = 0;
        for (const ToolRow& row : toolCatalog) {
            rows += std::size_t(row.tool) == value ? 1 : 0;
        }
        if (rows != 1) {
            return false;
        }
    }
    return true;
}
constexpr bool lettersUnique() {
    for (std::size_t i = 0; i < toolCatalog.size(); ++i) {
        for (std::size_t j = i + 1; j < toolCatalog.size(); ++j) {
            if (toolCatalog[i].letter == toolCatalog[j].letter) {
                return false;
            }
        }
    }
    return true;
}
static_assert(everyToolOnce(), "every tool has one row in the catalog");
static_assert(lettersUnique(), "no two tools share a letter");
} // namespace tool_catalog_check

// The row of a tool.
constexpr const ToolRow& toolRow(Tool tool) {
    for (const ToolRow& row : toolCatalog) {
        if (row.tool == tool) {
            return row;
        }
    }
    return toolCatalog.front();
}

// The letter of a tool.
constexpr std::optional<char> toolKey(Tool tool) {
    return toolRow(tool).letter;
}

// The tool a Qt key code chooses (Qt::Key_A .. Qt::Key_Z equal 'A' .. 'Z').
constexpr std::optional<Tool> toolForKey(int key) {
    for (const ToolRow& row : toolCatalog) {
        if (row.letter == key) {
            return row.tool;
        }
    }
    return std::nullopt;
}

// The tool the preference store names `name`, if any.
std::optional<Tool> toolNamed(const QString& name);

// The row of the tool that makes `type`; none for a kind no tool makes
// (pictures come in from outside).
const ToolRow* rowMaking(ObjectType type);

// The behaviour of a tool.
inline const ToolBehaviour& behaviourOf(Tool tool) {
    return toolRow(tool).behaviour();
}
