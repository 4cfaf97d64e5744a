#include "desktop/kwin_screenshot.h"

#include "core/async.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QVariantMap>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString objectPath = QStringLiteral("/org/kde/KWin/ScreenShot2");

// Reads the pipe until KWin closes its end; KWin writes the pixels after it
// has answered the call. A KWin that stops writing for long is given up on
// (the picture then comes short and is refused).
QByteArray readToEnd(int fd) {
    QByteArray data;
    char buffer[1 << 16];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 30000);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            break;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            data.append(buffer, got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return data;
}

// The raw pixels KWin describes in its answer, as a picture of its own;
// null when they do not match the description.
QImage pictureOf(const QByteArray& pixels, const QVariantMap& results) {
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const qsizetype stride = results.value(QStringLiteral("stride")).toLongLong();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    const bool known = format > QImage::Format_Invalid && format < QImage::NImageFormats;
    const qsizetype rowBytes =
        known ? qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() / 8 : 0;
    if (results.value(QStringLiteral("type")).toString() != u"raw" || !known || width <= 0 ||
        height <= 0 || stride < rowBytes || pixels.size() < stride * height) {
        return {};
    }
    // Opaque, as the screens are.
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

QCoro::Task<KWinScreenshot> askKWinScreenshot(QPointer<QObject> owner) {
    KWinScreenshot outcome;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!owner || !names || !names->isServiceRegistered(service).value()) {
        co_return outcome;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.answer = KWinScreenshot::Answer::refused;
        outcome.failure = QStringLiteral("could not open a pipe for KWin");
        co_return outcome;
    }
    const int readEnd = fds[0];
    QVariantMap options{{QStringLiteral("native-resolution"), true},
                        {QStringLiteral("include-cursor"), false}};
    QDBusMessage call;
    {
        // The message holds its own copy of the write end; ours closes now,
        // so the pipe ends when KWin is done with it.
        const QDBusUnixFileDescriptor writeEnd(fds[1]);
        ::close(fds[1]);
        // The whole desktop: every screen, in the compositor's coordinates.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->virtualGeometry() : QRect();
        call = QDBusMessage::createMethodCall(service, objectPath, service,
                                              QStringLiteral("CaptureArea"));
        call << area.x() << area.y() << uint(area.width()) << uint(area.height()) << options
             << QVariant::fromValue(writeEnd);
    }
    QPointer<QDBusPendingCallWatcher> watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call), owner.data());
    call = QDBusMessage();
    const bool replied =
        co_await async::signalOrDestroyed(watcher.data(), &QDBusPendingCallWatcher::finished);
    if (!replied || !watcher) {
        ::close(readEnd);
        co_return outcome;
    }
    outcome.answer = KWinScreenshot::Answer::refused;
    QVariantMap results;
    {
        // The pending call keeps the message it sent, and with it a copy of
        // the pipe's write end: both go before the pipe is read to its end.
        const QDBusPendingReply<QVariantMap> reply = *watcher;
        delete watcher.data();
        if (reply.isError()) {
            ::close(readEnd);
            outcome.failure =
                QStringLiteral("KWin refused the screenshot: ") + reply.error().message();
            co_return outcome;
        }
        results = reply.value();
    }
    auto work = [readEnd, results]() { return pictureOf(readToEnd(readEnd), results); };
    std::optional<QImage> picture = co_await async::inWorker(owner.data(), work);
    if (!picture) {
        co_return outcome;
    }
    if (picture->isNull()) {
        outcome.failure = QStringLiteral("KWin sent a picture that could not be read");
        co_return outcome;
    }
    outcome.picture = std::move(*picture);
    outcome.answer = KWinScreenshot::Answer::picture;
    co_return outcome;
}
