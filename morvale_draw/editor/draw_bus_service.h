#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DrawControl;

// The editor's actions on the session bus (draw_bus.h): every call goes
// through the DrawControl bridge, so the automation registry stays the one
// list of what can be done from outside. Calls that read or write files or
// ask the image service answer when their work ends. Generation costs the
// user money and is refused unless Settings allow it (UserOptions).
class DrawBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.morvale.Draw1")
public:
    // `control` must outlive the service.
    explicit DrawBusService(DrawControl& control, QObject* parent = nullptr);
    ~DrawBusService() override;

    // Registers the object and takes the names: the shared name when no other
    // editor has it, and this process's own name. False when there is no
    // session bus or the object could not be registered.
    bool publish();
    // The names this editor owns.
    const QStringList& ownedNames() const { return ownedNames_; }

public slots:
    QVariantMap GetState();
    QStringList ListActions();
    bool Open(const QString& path, bool discard);
    QString Save();
    QString SaveAs(const QString& path);
    void NewCanvas(bool discard);
    bool Undo();
    double GenerateImage(const QString& prompt, bool transparent, const QString& shape);

private:
    // Checks common to the calls that read or write a file; an error reply
    // was sent when false.
    bool refuseRelativePath(const QString& path);
    // While a dialog of the window is open the document is the user's: an
    // error reply was sent when true.
    bool refuseWhileBusy();
    // Save and SaveAs once their own checks passed.
    QString saveTo(const QString& path);
    // A name whose extension is not a format the editor writes; an error
    // reply was sent when true.
    bool refuseUnwritableName(const QString& path);

    DrawControl& control_;
    QStringList ownedNames_;
    bool registered_ = false;
};
