#include "remote_command.h"

#include "draw_bus.h"
#include "path_bytes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariantMap>

namespace {

// Opening, saving and generating answer when the work is done; generation
// alone may take the image service's full five minutes.
constexpr int quickTimeoutMs = 30 * 1000;
constexpr int fileTimeoutMs = 3 * 60 * 1000;
constexpr int generateTimeoutMs = 7 * 60 * 1000;

void print(std::FILE* stream, const QString& text) {
    // Paths keep the bytes of names that are no valid text.
    std::fputs(pathToBytes(text).constData(), stream);
    std::fflush(stream);
}

int statusFor(const QString& errorName, RemoteRequest::Action action) {
    namespace e = draw_bus::error;
    // Whatever stops an Open (a folder, a device, a missing file, a loop of
    // links, a picture over the limit, no memory for it) is about the file
    // named: the status says it is no picture the editor can open.
    if (action == RemoteRequest::Action::open && errorName == e::service) {
        return exit_status::notDecodable;
    }
    if (errorName == e::unsavedChanges) {
        return exit_status::unsavedChanges;
    }
    if (errorName == e::noCanvas) {
        return exit_status::noCanvas;
    }
    if (errorName == e::notDecodable) {
        return exit_status::notDecodable;
    }
    if (errorName == e::noApiKey) {
        return exit_status::noApiKey;
    }
    if (errorName == e::notAllowed) {
        return exit_status::notAllowed;
    }
    if (errorName == e::noFile) {
        return exit_status::noFile;
    }
    if (errorName == e::superseded) {
        return exit_status::superseded;
    }
    if (errorName == e::unsupportedFormat) {
        return exit_status::unsupportedFormat;
    }
    if (errorName == e::busy) {
        return exit_status::busy;
    }
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
        return exit_status::noEditor;
    }
    return exit_status::service;
}

// The summary's entries in the editor's order; an absent key is "none".
const QStringList stateKeys = {QStringLiteral("file"), QStringLiteral("canvas"),
                               QStringLiteral("objects"), QStringLiteral("unsaved_changes"),
                               QStringLiteral("ai")};

QString stateAsText(const QVariantMap& state) {
    QString text;
    for (const QString& key : stateKeys) {
        const QVariant value = state.value(key);
        QString shown = QStringLiteral("none");
        if (value.typeId() == QMetaType::Bool) {
            shown = value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        } else if (value.isValid()) {
            shown = value.toString();
        }
        text += key + QStringLiteral(": ") + shown + QLatin1Char('\n');
    }
    return text;
}

QString stateAsJson(const QVariantMap& state) {
    QStringList members;
    for (const QString& key : stateKeys) {
        const QJsonValue value = QJsonValue::fromVariant(state.value(key));
        // One value wrapped in an array is how QJsonDocument writes a scalar.
        QString written =
            QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
        written = written.mid(1, written.size() - 2);
        members << QStringLiteral("\"%1\": %2").arg(key, written);
    }
    return QLatin1Char('{') + members.join(QStringLiteral(", ")) + QStringLiteral("}\n");
}

} // namespace

int runRemoteCommand(const RemoteRequest& request, std::FILE* out, std::FILE* err) {
    // Qt D-Bus hands an error reply to its own queued signals with these
    // types; unregistered, each error printed Qt's "Trying to construct an
    // instance of an invalid type" warnings after our message.
    qRegisterMetaType<QDBusError>();
    qRegisterMetaType<QDBusMessage>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        print(
            err,
            QStringLiteral("morvale_native: no session bus: %1\n").arg(bus.lastError().message()));
        return exit_status::noEditor;
    }
    const QString service =
        request.instance ? draw_bus::serviceFor(*request.instance) : draw_bus::service;

    using Action = RemoteRequest::Action;
    QString method;
    QVariantList arguments;
    int timeoutMs = quickTimeoutMs;
    switch (request.action) {
    case Action::state:
        method = QStringLiteral("GetState");
        break;
    case Action::open:
        method = QStringLiteral("Open");
        arguments = {pathForBus(request.argument), request.discard};
        timeoutMs = fileTimeoutMs;
        break;
    case Action::save:
        method = QStringLiteral("Save");
        timeoutMs = fileTimeoutMs;
        break;
    case Action::saveAs:
        method = QStringLiteral("SaveAs");
        arguments = {pathForBus(request.argument)};
        timeoutMs = fileTimeoutMs;
        break;
    case Action::newCanvas:
        method = QStringLiteral("NewCanvas");
        arguments = {request.discard};
        break;
    case Action::undo:
        method = QStringLiteral("Undo");
        timeoutMs = fileTimeoutMs;
        break;
    case Action::generate:
        method = QStringLiteral("GenerateImage");
        arguments = {request.argument, request.transparent, request.shape.value_or(QString())};
        timeoutMs = generateTimeoutMs;
        break;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, draw_bus::objectPath, draw_bus::interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const int status = statusFor(reply.errorName(), request.action);
        if (status == exit_status::noEditor) {
            print(err, request.instance
                           ? QStringLiteral("morvale_native: no editor runs as process %1\n")
                                 .arg(*request.instance)
                           : QStringLiteral("morvale_native: no editor is running\n"));
        } else if (status == exit_status::service ||
                   reply.errorName() == draw_bus::error::service) {
            // The editor's own message, after what was asked of it.
            print(err, QStringLiteral("morvale_native: %1 failed: %2\n")
                           .arg(method, reply.errorMessage()));
        } else {
            print(err, QStringLiteral("morvale_native: %1\n").arg(reply.errorMessage()));
        }
        return status;
    }
    const QVariant first = reply.arguments().value(0);
    switch (request.action) {
    case Action::state: {
        const QVariantMap state = qdbus_cast<QVariantMap>(first);
        print(out, request.json ? stateAsJson(state) : stateAsText(state));
        break;
    }
    case Action::open:
        print(out, QStringLiteral("Opened %1\n").arg(request.argument));
        break;
    case Action::save:
    case Action::saveAs:
        print(out, QStringLiteral("Saved to %1\n").arg(pathFromBus(first.toString())));
        break;
    case Action::newCanvas:
        break;
    case Action::undo:
        print(out,
              first.toBool() ? QStringLiteral("Undone\n") : QStringLiteral("Nothing to undo\n"));
        break;
    case Action::generate:
        print(out, QStringLiteral("$%1\n").arg(first.toDouble(), 0, 'f', 3));
        break;
    }
    return exit_status::ok;
}
