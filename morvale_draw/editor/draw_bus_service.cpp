/*
 * Serves the editor's calls on the session bus. publish registers this object and takes the bus
 * names; each slot checks its arguments and the editor's state first, and when it refuses it sends
 * an error reply and returns a placeholder value. Calls whose work takes time switch to a delayed
 * reply and pass a coroutine to answerLater, which sends the real reply, or an error, once the
 * work ends. Every read or change of the editor goes through the function members of the
 * DrawControl given at construction.
 */
#include "editor/draw_bus_service.h"

#include "core/editor_error.h"
#include "draw_bus.h"
#include "editor/draw_control.h"
#include "editor/user_options.h"
#include "files/picture_formats.h"
#include "path_bytes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QPointer>
#include <exception>

namespace {

// The one place that chooses the session bus, for registering as well as for replies.
QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

// Runs `work` and sends its answer (or its failure) as the reply to `call`.
// `work` is a coroutine that answers the reply's arguments, or throws
// EditorError for the "Service" error; other errors it sends itself by
// returning an error message.
template <typename Work> QCoro::Task<> answerLater(QDBusMessage call, Work work) {
    // `call` is taken by value so the coroutine still holds the message after the slot has
    // returned.
    QDBusMessage reply;
    try {
        reply = co_await work(call);
    } catch (const EditorError& error) {
        // An EditorError gets its own handler so that its message() becomes the reply text; any
        // other std::exception sends its what() text, decoded as local 8-bit. Exceptions of other
        // types are not caught here.
        reply = call.createErrorReply(draw_bus::error::service, error.message());
    } catch (const std::exception& error) {
        reply =
            call.createErrorReply(draw_bus::error::service, QString::fromLocal8Bit(error.what()));
    }
    bus().send(reply);
}

bool generationAllowed() {
    // Settings are read on each call, so turning generation off takes effect at once.
    return UserOptions::load().allowScriptGeneration;
}

} // namespace

DrawBusService::DrawBusService(DrawControl& control, QObject* parent)
    : QObject(parent), control_(control) {}

DrawBusService::~DrawBusService() {
    // Nothing was registered unless publish got past registering the object.
    if (!registered_) {
        return;
    }
    QDBusConnection connection = bus();
    connection.unregisterObject(draw_bus::objectPath);
    for (const QString& name : ownedNames_) {
        connection.unregisterService(name);
    }
}

bool DrawBusService::publish() {
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        return false;
    }
    // The object comes first: without it no name is taken and publish reports failure.
    if (!connection.registerObject(draw_bus::objectPath, this, QDBusConnection::ExportAllSlots)) {
        return false;
    }
    registered_ = true;
    // The shared name goes to the first editor only: a later one must not
    // take it over while the first still runs, but waits in the bus's queue
    // for it, so that when the first editor ends the next one answers under
    // the shared name.
    QDBusConnectionInterface* names = connection.interface();
    const auto shared =
        names->registerService(draw_bus::service, QDBusConnectionInterface::QueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    // A queued request counts as owned so that the destructor also gives up its place in the
    // queue.
    if (shared.isValid() && (shared.value() == QDBusConnectionInterface::ServiceRegistered ||
                             shared.value() == QDBusConnectionInterface::ServiceQueued)) {
        ownedNames_ << draw_bus::service;
    }
    // The per-process name is built by draw_bus::serviceFor from the process id, so each editor
    // can also be reached directly.
    const QString own = draw_bus::serviceFor(QCoreApplication::applicationPid());
    if (connection.registerService(own)) {
        ownedNames_ << own;
    }
    // True once the object is registered, even if neither name could be taken.
    return true;
}

bool DrawBusService::refuseRelativePath(const QString& path) {
    // An empty path is refused with the same message as a relative one.
    if (!path.isEmpty() && QDir::isAbsolutePath(path)) {
        return false;
    }
    sendErrorReply(QDBusError::InvalidArgs,
                   QStringLiteral("The path must be absolute: \"%1\"").arg(path));
    return true;
}

bool DrawBusService::refuseWhileBusy() {
    // An unset busy callback counts as not busy.
    if (!control_.busy || !control_.busy()) {
        return false;
    }
    sendErrorReply(draw_bus::error::busy,
                   QStringLiteral("The editor is waiting for an answer to a dialog; try again "
                                  "once it is closed"));
    return true;
}

bool DrawBusService::refuseUnwritableName(const QString& path) {
    // The reason text comes from unwritableNameReason, the same one the editor's own saves use.
    if (saveFormatForName(path)) {
        return false;
    }
    sendErrorReply(draw_bus::error::unsupportedFormat,
                   QStringLiteral("Cannot save %1: %2").arg(path, unwritableNameReason(path)));
    return true;
}

QVariantMap DrawBusService::GetState() {
    QVariantMap state;
    for (const auto& [key, value] : control_.stateSummary()) {
        // D-Bus has no null: an absent value leaves its key out.
        if (value.isNull()) {
            // A file or canvas that is absent comes as a null QVariant from summarizeEditor and is
            // left out.
            continue;
        }
        // The bus carries only valid text: see pathForBus.
        state.insert(key, key == u"file" ? QVariant(pathForBus(value.toString())) : value);
    }
    return state;
}

QStringList DrawBusService::ListActions() {
    return control_.control().actionNames();
}

bool DrawBusService::Open(const QString& busPath, bool discard) {
    const QString path = pathFromBus(busPath);
    // Checks run in this order: path, then dialog, then unsaved changes, and each refusal sends
    // its own error.
    if (refuseRelativePath(path) || refuseWhileBusy()) {
        return false;
    }
    if (control_.hasUnsavedChanges() && !discard) {
        sendErrorReply(draw_bus::error::unsavedChanges,
                       QStringLiteral("The picture has unsaved changes"));
        return false;
    }
    // With a delayed reply the returned false is not sent; answerLater's reply answers the call.
    setDelayedReply(true);
    // The lambda captures `this`, so it reaches the service while the open runs; the path is
    // copied.
    auto work = [this, path](QDBusMessage call) -> QCoro::Task<QDBusMessage> {
        const OpenReport report = co_await control_.openReporting(path);
        switch (report.outcome) {
        case OpenReport::Outcome::opened:
            break;
        case OpenReport::Outcome::notDecodable:
            co_return call.createErrorReply(draw_bus::error::notDecodable, report.message);
        case OpenReport::Outcome::changedMeanwhile:
            co_return call.createErrorReply(draw_bus::error::unsavedChanges, report.message);
        case OpenReport::Outcome::superseded:
            co_return call.createErrorReply(
                draw_bus::error::superseded,
                QStringLiteral("Another Open or NewCanvas replaced this one: %1").arg(path));
        }
        // Reached only for a file that was opened, since every other outcome returns its own
        // error.
        co_return call.createReply(true);
    };
    answerLater(message(), work);
    return false;
}

QString DrawBusService::Save() {
    // Save does not check refuseWhileBusy, so it can run while a dialog is open; a missing canvas
    // is reported before a missing file.
    const std::optional<QString> path = control_.currentFilePath();
    if (!control_.hasCanvas()) {
        sendErrorReply(draw_bus::error::noCanvas, QStringLiteral("There is no picture to save"));
        return {};
    }
    if (!path) {
        sendErrorReply(draw_bus::error::noFile,
                       QStringLiteral("The picture has no file yet; save it with SaveAs"));
        return {};
    }
    // Save opens no dialog and leaves the document as it is: it goes on
    // while a dialog is open.
    return saveTo(*path);
}

QString DrawBusService::SaveAs(const QString& busPath) {
    // A name that is no valid text comes as a file:// URL of its bytes.
    const QString path = pathFromBus(busPath);
    if (refuseRelativePath(path) || refuseWhileBusy()) {
        return {};
    }
    if (!control_.hasCanvas()) {
        sendErrorReply(draw_bus::error::noCanvas, QStringLiteral("There is no picture to save"));
        return {};
    }
    // The relative-path check passed, so saveTo only has to check the extension.
    return saveTo(path);
}

QString DrawBusService::saveTo(const QString& path) {
    if (refuseUnwritableName(path)) {
        return {};
    }
    // A failed write throws EditorError inside control_.saveTo, and answerLater turns it into a
    // service error.
    setDelayedReply(true);
    auto work = [this, path](QDBusMessage call) -> QCoro::Task<QDBusMessage> {
        co_await control_.saveTo(path);
        // The reply repeats the path in bus form, as GetState does for "file".
        co_return call.createReply(pathForBus(path));
    };
    answerLater(message(), work);
    return {};
}

void DrawBusService::NewCanvas(bool discard) {
    if (refuseWhileBusy()) {
        return;
    }
    if (control_.hasUnsavedChanges() && !discard) {
        sendErrorReply(draw_bus::error::unsavedChanges,
                       QStringLiteral("The picture has unsaved changes"));
        return;
    }
    // Clearing runs at once, so the call gets a plain, empty reply.
    control_.clearCanvas();
}

bool DrawBusService::Undo() {
    if (refuseWhileBusy()) {
        return false;
    }
    // Nothing to undo is an ordinary false reply, not an error.
    if (!control_.canUndo()) {
        return false;
    }
    setDelayedReply(true);
    auto work = [this](QDBusMessage call) -> QCoro::Task<QDBusMessage> {
        const std::optional<QString> failure = co_await control_.undo();
        if (failure) {
            // A failure returned as text is thrown, so answerLater sends it as a service error.
            throw EditorError(QStringLiteral("Undo failed: ") + *failure);
        }
        co_return call.createReply(true);
    };
    answerLater(message(), work);
    return false;
}

double DrawBusService::GenerateImage(const QString& prompt, bool transparent,
                                     const QString& shape) {
    if (refuseWhileBusy()) {
        return 0;
    }
    if (!generationAllowed()) {
        sendErrorReply(draw_bus::error::notAllowed,
                       QStringLiteral("Generating from outside the editor is turned off in "
                                      "Settings (it is charged to your key)"));
        return 0;
    }
    // An empty shape means none was asked for; only the three names are accepted otherwise.
    const bool knownShape = shape.isEmpty() || shape == QLatin1String("square") ||
                            shape == QLatin1String("wide") || shape == QLatin1String("tall");
    if (prompt.trimmed().isEmpty() || !knownShape) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("A prompt and a shape of square, wide, tall or \"\" are "
                                      "needed"));
        return 0;
    }
    bool keyInUse = false;
    // The key's presence comes from the "ai" entry of the same summary GetState sends; the last
    // entry with that key counts.
    for (const auto& [key, value] : control_.stateSummary()) {
        if (key == QLatin1String("ai")) {
            keyInUse = value.toBool();
        }
    }
    if (!keyInUse) {
        sendErrorReply(draw_bus::error::noApiKey,
                       QStringLiteral("No OpenAI API key is set; enter one in Settings"));
        return 0;
    }
    setDelayedReply(true);
    // An empty shape is passed as none, so the size is chosen without a shape.
    std::optional<QString> chosenShape;
    if (!shape.isEmpty()) {
        chosenShape = shape;
    }
    auto work = [this, prompt, transparent,
                 chosenShape](QDBusMessage call) -> QCoro::Task<QDBusMessage> {
        const double price = co_await control_.generateImage(prompt, transparent, chosenShape);
        // The reply carries the price that generateImage returns.
        co_return call.createReply(price);
    };
    answerLater(message(), work);
    return 0;
}
