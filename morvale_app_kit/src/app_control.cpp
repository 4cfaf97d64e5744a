#include "app_control.h"

#include <QCoroTimer>
#include <chrono>

AppAction AppControl::registerAction(const AppAction& action) {
    // A replaced action keeps its place.
    if (!actions.contains(action.name)) {
        actionNames_ << action.name;
    }
    actions.insert(action.name, action);
    return action;
}

QCoro::Task<> AppControl::start() {
    co_return;
}

QCoro::Task<> AppControl::stop() {
    QPointer<AppControl> self(this);
    // Let anything already queued on the loop finish with the peers first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) {
        co_return;
    }
    transport.clear();
    client.clear();
}
