/*
 * Runs a test HTTP server. Each accepted socket is read by serve(), which buffers bytes until a
 * full request is in, records it, picks the next canned response or repeats the last one, and
 * either answers at once or holds the answer for release(). answer() writes the head and body,
 * then streams any fill bytes by timer or as bytes are written, counting clients that disconnect
 * first.
 */
#include "support/local_http_server.h"

#include <QBuffer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

LocalHttpServer::LocalHttpServer(const QHostAddress& address) {
    // Port 0 lets the system pick a free port, which baseUrl() and port() read back.
    server_.listen(address, 0);
    host_ = address.protocol() == QAbstractSocket::IPv6Protocol
                ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                : address.toString();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Parented to the server, so sockets are deleted along with it.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QString LocalHttpServer::baseUrl() const {
    return QStringLiteral("http://%1:%2").arg(host_).arg(server_.serverPort());
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    // Whole request first: header block, then Content-Length bytes.
    QByteArray& pending = buffers_[socket];
    pending += socket->readAll();
    const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = pending.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // Waits until the header, the blank line and the body are all buffered: a header ending at 100
    // with a length of 20 needs 124 bytes.
    if (pending.size() < headerEnd + 4 + length) {
        return;
    }
    request.body = pending.mid(headerEnd + 4, length);
    pending.clear();
    requests << request;

    // With an empty queue, last_ is answered again; before any enqueue, that is a default 200 with
    // an empty body.
    if (!responses_.empty()) {
        last_ = responses_.front();
        responses_.pop_front();
    }
    if (last_.held) {
        // QPointer lets release() skip sockets deleted in the meantime.
        held_.append({QPointer<QTcpSocket>(socket), last_});
    } else {
        answer(socket, last_);
    }
    emit requestReceived();
}

void LocalHttpServer::release() {
    // held_ is emptied before answering, so each held answer is sent once.
    const auto held = std::exchange(held_, {});
    for (const auto& [socket, response] : held) {
        if (socket) {
            answer(socket, response);
        }
    }
}

void LocalHttpServer::answer(QTcpSocket* socket, const CannedResponse& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
    if (!response.contentType.isEmpty()) {
        head += "Content-Type: " + response.contentType + "\r\n";
    }
    if (response.declareLength) {
        // The length counts the fill bytes that will follow the body.
        head += "Content-Length: " + QByteArray::number(response.body.size() + response.fillBytes) +
                "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    if (response.fillBytes <= 0) {
        socket->disconnectFromHost();
        return;
    }
    fills_.insert(socket, Fill{response.fillBytes, response.fillByte});
    // Only a disconnect while a fill is still pending counts as closed by the client; a complete
    // fill removes its entry before the server disconnects.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (fills_.contains(socket)) {
            fills_.remove(socket);
            ++closedByClient;
            emit clientClosed();
        }
    });
    if (response.dripMs > 0) {
        // The timer belongs to the socket, so it stops when the socket is deleted.
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, this, [this, socket] {
            Fill& fill = fills_[socket];
            socket->write(&fill.byte, 1);
            if (--fill.remaining == 0) {
                fills_.remove(socket);
                socket->disconnectFromHost();
            }
        });
        drip->start(response.dripMs);
        return;
    }
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { writeFill(socket); });
    writeFill(socket);
}

void LocalHttpServer::writeFill(QTcpSocket* socket) {
    // Keeps a little queued at a time, so a huge answer costs no memory.
    constexpr qint64 chunk = qint64(256) << 10;
    // Writes only when at most 256 KiB is queued: a 600 KiB fill goes out as 256, 256 and 88 KiB
    // across bytesWritten signals.
    if (!fills_.contains(socket) || socket->bytesToWrite() > chunk) {
        return;
    }
    Fill& fill = fills_[socket];
    const qint64 size = std::min(chunk, fill.remaining);
    socket->write(QByteArray(size, fill.byte));
    fill.remaining -= size;
    if (fill.remaining == 0) {
        fills_.remove(socket);
        socket->disconnectFromHost();
    }
}

CannedResponse LocalHttpServer::imageAnswer(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    CannedResponse response;
    // The PNG is placed as Base64 in data[0].b64_json of a JSON body.
    response.body = R"({"created": 1, "data": [{"b64_json": ")" + png.toBase64() +
                    R"("}], "usage": {"total_tokens": 10}})";
    return response;
}

CannedResponse LocalHttpServer::imageAnswer(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 144, 255, 200));
    return imageAnswer(image);
}
