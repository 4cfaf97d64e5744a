#pragma once

#include <QMainWindow>
#include <QString>

// The program's one window. Setting it up loads the editor library and runs
// its entry point, which builds the editor inside this window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(int argc, char** argv);

    // Empty when the editor started; otherwise why it did not.
    const QString& loadError() const { return loadError_; }

    // Where the editor library is looked for: $MORVALE_DRAW_LIBRARY, or
    // libmorvale_draw.so next to the program.
    static QString editorLibraryPath();

private:
    QString loadError_;
};
