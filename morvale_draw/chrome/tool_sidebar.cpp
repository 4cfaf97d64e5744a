#include "chrome/tool_sidebar.h"

#include "chrome/theme.h"
#include "core/editor_screen_state.h"

ToolSidebar::ToolSidebar(EditorScreenState& state, QWidget* parent)
    : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("toolSidebar"));
    setFixedWidth(width);
    setStyleSheet(QStringLiteral("#toolSidebar { background-color: %1; border-right: 1px solid %2; }")
                      .arg(theme::surface.name(), theme::outlineVariant.name()));
    connect(&state_, &EditorScreenState::changed, this, &ToolSidebar::refresh);
    refresh();
}

void ToolSidebar::refresh() {}
