/*
 * Asks the desktop portal for a screenshot and waits for its answer. The Screenshot call returns
 * only a request handle. The picture's file URI arrives later as a Response signal on that handle,
 * which a PortalResponse receives, records once and re-emits as responded(). The PortalResponse is
 * a child of the owner and parents the pending-call watcher, so destroying either one ends the
 * waits, and that is reported as cancelled. setPortalParentWindow installs the parent-window
 * string sent with each request.
 */
#include "desktop/screenshot_portal.h"

#include "core/async.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QUrl>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

std::function<QString()>& parentProvider() {
    // Empty until setPortalParentWindow() is called; until then portalParentWindow() returns an
    // empty string.
    static std::function<QString()> provider;
    return provider;
}
} // namespace

void setPortalParentWindow(std::function<QString()> provider) {
    parentProvider() = std::move(provider);
}

QString portalParentWindow() {
    return parentProvider() ? parentProvider()() : QString();
}

void PortalResponse::onResponse(uint response, const QVariantMap& values) {
    // Only the first Response counts; a later one is ignored.
    if (answered) {
        return;
    }
    answered = true;
    code = response;
    results = values;
    emit responded();
}

QCoro::Task<PortalScreenshot> askScreenshotPortal(QPointer<QObject> owner, bool interactive) {
    PortalScreenshot outcome;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !owner) {
        outcome.failure = QStringLiteral("no session bus");
        co_return outcome;
    }
    // The request's object path follows from our bus name and a token of our
    // choice; listening on it before calling cannot miss a quick answer.
    const QString token = QStringLiteral("morvale_%1").arg(QRandomGenerator::global()->generate());
    // The unique bus name loses its leading ':' and has its dots turned into underscores: ":1.42"
    // becomes "1_42", giving .../request/1_42/morvale_<n>.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString requestPath = objectPath + QStringLiteral("/request/") + sender + u'/' + token;

    QPointer<PortalResponse> response = new PortalResponse(owner.data());
    bus.connect(service, requestPath, requestInterface, QStringLiteral("Response"), response.data(),
                SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        service, objectPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    call << portalParentWindow()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), interactive},
                        {QStringLiteral("modal"), true}};
    QPointer<QDBusPendingCallWatcher> watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call), response.data());
    const bool replied =
        co_await async::signalOrDestroyed(watcher.data(), &QDBusPendingCallWatcher::finished);
    // Either the watcher or the PortalResponse holding it was destroyed along with the owner, so
    // there is nothing more to read.
    if (!replied || !response) {
        outcome.answer = PortalScreenshot::Answer::cancelled;
        co_return outcome;
    }
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        // Deleting the PortalResponse also deletes the watcher it parents.
        delete response.data();
        outcome.failure =
            QStringLiteral("the screenshot portal is not available: ") + reply.error().message();
        co_return outcome;
    }
    // Portals older than the token convention answer with another path.
    const QString handle = reply.value().path();
    if (handle != requestPath) {
        bus.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"),
                       response.data(), SLOT(onResponse(uint, QVariantMap)));
        requestPath = handle;
        bus.connect(service, requestPath, requestInterface, QStringLiteral("Response"),
                    response.data(), SLOT(onResponse(uint, QVariantMap)));
    }
    // A Response already caught between the call and its reply needs no second wait.
    if (!response->answered) {
        const bool answered =
            co_await async::signalOrDestroyed(response.data(), &PortalResponse::responded);
        if (!answered || !response) {
            outcome.answer = PortalScreenshot::Answer::cancelled;
            co_return outcome;
        }
    }
    const uint code = response->code;
    const QUrl uri(response->results.value(QStringLiteral("uri")).toString());
    bus.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"),
                   response.data(), SLOT(onResponse(uint, QVariantMap)));
    delete response.data();
    // The portal's codes are 0 for success and 1 when the user cancelled; any other code means the
    // interaction ended otherwise.
    if (code == 1) {
        outcome.answer = PortalScreenshot::Answer::cancelled;
    } else if (code == 0 && uri.isLocalFile()) {
        outcome.answer = PortalScreenshot::Answer::picture;
        outcome.file = uri.toLocalFile();
    } else if (code == 0) {
        outcome.failure = QStringLiteral("the screenshot portal gave no local file");
    } else {
        outcome.failure = QStringLiteral("the screenshot portal refused (response %1)").arg(code);
    }
    co_return outcome;
}
