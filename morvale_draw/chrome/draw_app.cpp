#include "chrome/draw_app.h"

#include "chrome/editor_screen.h"
#include "chrome/theme.h"
#include "core/editor_screen_state.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QTimer>

DrawApp::DrawApp(QMainWindow& window, QStringList arguments) : QObject(&window) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply(*app);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    window.setWindowTitle(title);
    screen_ = new EditorScreen(&window);
    window.setCentralWidget(screen_);
    // A file named on the command line opens as if chosen in the Open dialog,
    // once the event loop runs and the screen is shown.
    if (!arguments.isEmpty()) {
        QTimer::singleShot(0, screen_, [screen = screen_, path = arguments.first()] {
            screen->state().openChosenFile(path);
        });
    }
}
