#pragma once

#include "messenger.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

// What a plug-in is given to register itself: the messenger to open its
// channels on and the window its dialogs belong to (null once it is gone).
struct PluginRegistrar {
    QString pluginName;
    Messenger* messenger = nullptr;
    QPointer<QWidget> window;
};

// Hands out one registrar per plug-in name.
class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    virtual PluginRegistrar registrarFor(const QString& pluginName) = 0;
};

struct NativePlugin {
    QString name;
    void (*registerWith)(const PluginRegistrar& registrar);
};

// The native plug-ins in the order the host registers them.
const std::vector<NativePlugin>& nativePlugins();

// Registers every native plug-in with `registry`, in order. Nothing keeps a
// reference to them: their channels hold what they need.
void registerNativePlugins(PluginRegistry& registry);
