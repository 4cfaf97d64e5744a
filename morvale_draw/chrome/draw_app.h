#pragma once

#include <QObject>
#include <QStringList>

class QMainWindow;
class EditorScreen;

// The application shell: title, dark theme and the one editor screen, placed
// into the host's window. It holds no state of its own.
class DrawApp : public QObject {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("morvale-draw");

    // Builds the editor into the window; `arguments` are the program's
    // arguments after the program name.
    DrawApp(QMainWindow& window, QStringList arguments);

    EditorScreen* screen() const { return screen_; }

private:
    EditorScreen* screen_ = nullptr;
};
