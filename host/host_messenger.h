#pragma once

#include "messenger.h"

#include <QHash>
#include <QObject>

// The host's messenger: a table of channel handlers. Calls are dispatched in a
// later turn of the event loop and answers delivered in a later turn still,
// so neither side is ever re-entered from its own call.
class HostMessenger : public QObject, public Messenger {
    Q_OBJECT
public:
    using QObject::QObject;

    void setHandler(const QString& channel, MethodHandler handler) override;
    void send(const QString& channel, MethodCall call,
              std::function<void(const ChannelAnswer&)> onAnswer) override;

    bool hasHandler(const QString& channel) const { return handlers_.contains(channel); }

private:
    QHash<QString, MethodHandler> handlers_;
};
