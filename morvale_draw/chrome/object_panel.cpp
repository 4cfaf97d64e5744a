#include "chrome/object_panel.h"

#include "chrome/theme.h"
#include "core/editor_screen_state.h"

ObjectPanel::ObjectPanel(EditorScreenState& state, QWidget* parent)
    : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("objectPanel"));
    setFixedWidth(width);
    setStyleSheet(QStringLiteral("#objectPanel { background-color: %1; border-left: 1px solid %2; }")
                      .arg(theme::surface.name(), theme::outlineVariant.name()));
    connect(&state_, &EditorScreenState::changed, this, &ObjectPanel::refresh);
    refresh();
}

void ObjectPanel::refresh() {}
