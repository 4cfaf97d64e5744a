#include "host_messenger.h"

#include <QCoreApplication>
#include <QTimer>

void HostMessenger::setHandler(const QString& channel, MethodHandler handler) {
    if (handler) {
        handlers_.insert(channel, std::move(handler));
    } else {
        handlers_.remove(channel);
    }
}

void HostMessenger::send(const QString& channel, MethodCall call,
                         std::function<void(const ChannelAnswer&)> onAnswer) {
    // The reply exists from now on: if the dispatch below never runs (this
    // messenger destroyed first), dropping it still answers the caller.
    Reply reply([onAnswer = std::move(onAnswer)](ChannelAnswer answer) {
        if (!onAnswer || !QCoreApplication::instance()) {
            return;
        }
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [onAnswer, answer = std::move(answer)] { onAnswer(answer); });
    });
    QTimer::singleShot(0, this, [this, channel, call = std::move(call), reply] {
        // Copied: a handler may replace itself while it runs.
        const MethodHandler handler = handlers_.value(channel);
        if (!handler) {
            reply.notImplemented();
            return;
        }
        handler(call, reply);
    });
}
