#pragma once

class QWidget;

// The main window's size and place, kept in the preference store between
// runs. Restoring does nothing for a new user or when the stored place no
// longer fits any screen (Qt moves it back onto one).
namespace window_place {
void restore(QWidget& window);
void remember(const QWidget& window);
} // namespace window_place
