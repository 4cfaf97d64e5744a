/*
 * Catalog lookups that need Qt strings, so they are not constexpr; each scans the rows in top-bar
 * order and returns the first match.
 */
#include "editor/tools/tool_catalog.h"

QString ToolRow::tooltip() const {
    if (tooltipText) {
        return QString::fromUtf8(tooltipText);
    }
    // The Select row has no tooltip text, so it gives "Select (V)".
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(label), QChar::fromLatin1(letter));
}

std::optional<Tool> toolNamed(const QString& name) {
    for (const ToolRow& row : toolCatalog) {
        if (name == QLatin1String(row.rememberedName)) {
            return row.tool;
        }
    }
    return std::nullopt;
}

const ToolRow* rowMaking(ObjectType type) {
    for (const ToolRow& row : toolCatalog) {
        if (row.makes == type) {
            return &row;
        }
    }
    return nullptr;
}
