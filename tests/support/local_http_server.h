#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <deque>

class QTcpSocket;

// One request as the server received it. Header names are lower case.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// What the server answers to one request; a held answer is sent only when
// release() is called.
struct CannedResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool held = false;
    // After `body`, this many copies of `fillByte`, made as the socket takes
    // them (never held in memory at once), one every `dripMs` when set.
    qint64 fillBytes = 0;
    char fillByte = 'A';
    int dripMs = 0;
    // Without Content-Length the answer ends when the connection closes.
    bool declareLength = true;
};
Q_DECLARE_METATYPE(CannedResponse)

// A small HTTP/1.1 server on 127.0.0.1 that records each request and answers
// with the queued responses (the last one again when the queue runs dry).
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    // Listens on `address` (loopback unless told otherwise) at a free port.
    explicit LocalHttpServer(const QHostAddress& address = QHostAddress::LocalHost);

    QString baseUrl() const;
    quint16 port() const { return server_.serverPort(); }

    void enqueue(const CannedResponse& response) { responses_.push_back(response); }
    // Sends the held answers.
    void release();

    QList<RecordedRequest> requests;

    // A success answer carrying `image` as Base64 PNG.
    static CannedResponse imageAnswer(const QImage& image);
    static CannedResponse imageAnswer(int width, int height);

    // Connections that the client closed before the answer was complete.
    int closedByClient = 0;

signals:
    void requestReceived();
    void clientClosed();

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const CannedResponse& response);
    void writeFill(QTcpSocket* socket);

    struct Fill {
        qint64 remaining = 0;
        char byte = 'A';
    };
    QHash<QTcpSocket*, Fill> fills_;

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QString host_;
    std::deque<CannedResponse> responses_;
    CannedResponse last_;
    QList<std::pair<QPointer<QTcpSocket>, CannedResponse>> held_;
};
