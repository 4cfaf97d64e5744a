#pragma once

#include "plugin_registry.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

class HostMessenger;

// The program's one window. Its set-up loads the editor library and runs its
// entry point, which builds the editor inside this window; then it registers
// the native plug-ins and opens the print channel on the messenger.
class MainWindow : public QMainWindow, public PluginRegistry {
    Q_OBJECT
public:
    explicit MainWindow(HostMessenger& messenger, QWidget* parent = nullptr);

    // The whole set-up, in order: the editor, the plug-ins, the print channel.
    // False when the editor could not be started (see loadError()).
    bool setUp(int argc, char** argv);
    bool startEditor(int argc, char** argv);
    void registerPlugins();
    void openPrintChannel();

    // Empty when the editor started; otherwise why it did not.
    const QString& loadError() const { return loadError_; }

    HostMessenger& messenger() const { return messenger_; }

    // Whether closing the window stores its size and place for the next run.
    void setRemembersPlace(bool remembers) { remembersPlace_ = remembers; }

    // The names handed a registrar so far, in order.
    const QStringList& registeredPlugins() const { return registeredPlugins_; }
    PluginRegistrar registrarFor(const QString& pluginName) override;

    // Lays `html` out on one printable page of the shared print settings and
    // opens the print dialog on this window in a later turn of the event
    // loop; answers `result` exactly once (true once the dialog is open).
    void printHTML(QString html, Reply result);

    // Where the editor library is looked for: $MORVALE_DRAW_LIBRARY, next to
    // the program, or in the library folder of an installed program.
    static QString editorLibraryPath();
    // The same for the program in `programDir`, before the application
    // object (which knows the program's folder) exists.
    static QString editorLibraryPath(const QString& programDir);

protected:
    // Closing the window ends the program, whoever closed it: the desktop,
    // or the editor once the user agreed to discard unsaved changes.
    void closeEvent(QCloseEvent* event) override;

private:
    HostMessenger& messenger_;
    QString loadError_;
    QStringList registeredPlugins_;
    bool remembersPlace_ = false;
};
