#include "chrome/top_bar.h"

#include "chrome/theme.h"
#include "core/editor_screen_state.h"

TopBar::TopBar(EditorScreenState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(48);
    setStyleSheet(QStringLiteral("#topBar { background-color: %1; border-bottom: 1px solid %2; }")
                      .arg(theme::surface.name(), theme::outlineVariant.name()));
    connect(&state_, &EditorScreenState::changed, this, &TopBar::refresh);
    refresh();
}

void TopBar::refresh() {}
