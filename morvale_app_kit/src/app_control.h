#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// A named action that automation may trigger. It carries only its name.
struct AppAction {
    QString name;
};

// Registry of the application's automation actions. Starting it opens no
// transport: the actions are known to the process and reachable from nowhere
// else.
class AppControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QHash<QString, AppAction> actions;
    // The names of `actions` in the order they were first registered.
    const QStringList& actionNames() const { return actionNames_; }

    // Two optional peers that a transport would attach; nothing attaches them
    // yet, and stop() drops them.
    QPointer<QObject> transport;
    QPointer<QObject> client;

    AppAction registerAction(const AppAction& action);
    QCoro::Task<> start();
    QCoro::Task<> stop();

private:
    QStringList actionNames_;
};
