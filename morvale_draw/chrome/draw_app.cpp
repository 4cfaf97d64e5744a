#include "chrome/draw_app.h"

#include "chrome/editor_screen.h"
#include "chrome/theme.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>

DrawApp::DrawApp(QMainWindow& window, QStringList arguments) : QObject(&window) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply(*app);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    window.setWindowTitle(title);
    screen_ = new EditorScreen(&window);
    window.setCentralWidget(screen_);
    Q_UNUSED(arguments);
}
