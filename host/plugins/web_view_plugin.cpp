/*
 * Gives both web view channels one handler that answers every call, whatever its method, with the
 * UNAVAILABLE error.
 */
#include "plugins/web_view_plugin.h"

namespace webview {
namespace {
void answerUnavailable(const MethodCall&, const Reply& reply) {
    reply.error(unavailableCode, unavailableMessage);
}
} // namespace

void registerWith(const PluginRegistrar& registrar) {
    registrar.messenger->setHandler(channel, &answerUnavailable);
}

void registerWindowWith(const PluginRegistrar& registrar) {
    registrar.messenger->setHandler(windowChannel, &answerUnavailable);
}
} // namespace webview
