#include "ai/ai_client.h"

#include "config.h"
#include "core/async.h"
#include "core/editor_error.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <functional>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace {

const char* const generationPath = "/v1/images/generations";

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QByteArray aiRequestBody(const QString& model, const QString& prompt, const QString& size,
                         const QString& quality, bool transparent) {
    nlohmann::ordered_json body;
    body["model"] = model.toStdString();
    body["prompt"] = prompt.toStdString();
    body["size"] = size.toStdString();
    body["quality"] = quality.toStdString();
    body["output_format"] = "png";
    if (transparent) {
        body["background"] = "transparent";
    }
    return QByteArray::fromStdString(
        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QUrl aiGenerationUrl(const QString& baseAddress) {
    QUrl url(baseAddress.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        throw EditorError(QStringLiteral("the OpenAI base address is not an https:// address: ") +
                          baseAddress);
    }
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
        throw EditorError(QStringLiteral("the key is sent over https only (plain http only to this "
                                         "computer); the OpenAI base address is ") +
                          baseAddress);
    }
    // Client libraries of the service give the base address with its "/v1";
    // both forms lead to the same endpoint.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (path.endsWith(QLatin1String("/v1"))) {
        path.chop(3);
    }
    url.setPath(path + QLatin1String(generationPath));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<QString> aiBaseAddress() {
    const QString fromEnvironment = qEnvironmentVariable("OPENAI_BASE_URL");
    if (!fromEnvironment.isEmpty()) {
        co_return fromEnvironment;
    }
    const QMap<QString, QString> settings = co_await MorvaleConfig::readEnv();
    co_return settings.value(QStringLiteral("OPENAI_BASE_URL"),
                             QString::fromLatin1(aiDefaultBaseUrl));
}

QCoro::Task<std::optional<Raster>> generateAIImage(QString apiKey, QString model, QString prompt,
                                                   QString quality, QString size, bool transparent,
                                                   CancellationPtr cancel) {
    const QString base = co_await aiBaseAddress();
    const QUrl url = aiGenerationUrl(base);
    const QByteArray body = aiRequestBody(model, prompt, size, quality, transparent);
    co_return co_await postAIImageRequest(url, apiKey, body, aiRequestTimeout, cancel,
                                          aiRequestedSize(size));
}

namespace {

// The answer as it arrives, and why the transfer was stopped, if it was.
struct Transfer {
    // Kept in the pieces it came in: one buffer grown to tens of megabytes
    // would be copied and faulted in on the UI thread at every doubling.
    std::vector<QByteArray> pieces;
    qint64 size = 0;
    bool tooLarge = false;
    bool timedOut = false;
    // An error answer, stopped once its start was read.
    bool cut = false;
    bool turnQueued = false;
};

int statusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Takes what has arrived, within the limits: a success answer may be up to
// aiMaxAnswerBytes, of an error answer only its start is kept. At most a
// few megabytes a call, read in small pieces, so that no call holds the UI
// thread long (fresh memory costs its page faults); true when more waits.
bool takeArrived(QNetworkReply* reply, Transfer& transfer) {
    constexpr qint64 piece = qint64(256) << 10;
    constexpr qint64 perCall = qint64(2) << 20;
    qint64 taken = 0;
    const auto more = [&] {
        return !transfer.tooLarge && !transfer.cut && reply->isOpen() &&
               reply->bytesAvailable() > 0;
    };
    while (more() && taken < perCall) {
        QByteArray chunk = reply->read(piece);
        taken += chunk.size();
        transfer.size += chunk.size();
        transfer.pieces.push_back(std::move(chunk));
        const int status = statusOf(reply);
        if (status == 200 && transfer.size > aiMaxAnswerBytes) {
            transfer.tooLarge = true;
            transfer.pieces.clear();
            reply->abort();
        } else if (status != 200 && transfer.size > aiErrorAnswerBytes) {
            transfer.cut = true;
            reply->abort();
        }
    }
    return more();
}

// Resumes in a later turn of the event loop.
QCoro::Task<> nextTurn() {
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await async::signalOrDestroyed(&turn, &QTimer::timeout);
}

QString secondsText(std::chrono::milliseconds time) {
    return QString::number(std::chrono::duration<double>(time).count());
}

} // namespace

QCoro::Task<std::optional<Raster>> postAIImageRequest(QUrl url, QString apiKey, QByteArray body,
                                                      std::chrono::milliseconds deadline,
                                                      CancellationPtr cancel, QSize requested) {
    throwIfCancelled(cancel);
    // One client for the one request, gone with it.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // A redirect would carry the key elsewhere; it counts as an answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network->post(request, body));
    QNetworkReply* const live = reply.get();
    // The network thread holds back once this much waits unread, so a fast
    // sender cannot fill the memory faster than the answer is taken in.
    live->setReadBufferSize(qint64(1) << 20);
    auto transfer = std::make_shared<Transfer>();
    QObject::connect(live, &QNetworkReply::metaDataChanged, live, [live, transfer] {
        const QVariant declared = live->header(QNetworkRequest::ContentLengthHeader);
        if (statusOf(live) == 200 && declared.isValid() &&
            declared.toLongLong() > aiMaxAnswerBytes) {
            transfer->tooLarge = true;
            live->abort();
        }
    });
    // More than one turn's share waiting: the rest is taken in the next
    // turns of the event loop, between other events.
    auto takeInTurns = std::make_shared<std::function<void()>>();
    *takeInTurns = [live, transfer, weak = std::weak_ptr(takeInTurns)] {
        if (takeArrived(live, *transfer) && !transfer->turnQueued) {
            transfer->turnQueued = true;
            QTimer::singleShot(0, live, [transfer, weak] {
                transfer->turnQueued = false;
                if (const auto again = weak.lock()) {
                    (*again)();
                }
            });
        }
    };
    QObject::connect(live, &QNetworkReply::readyRead, live, [takeInTurns] { (*takeInTurns)(); });
    // The time limit counts from sending, whatever arrives meanwhile: an
    // answer that trickles in is given up as a silent one is.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, live, [live, transfer] {
        transfer->timedOut = true;
        live->abort();
    });
    limit.start(deadline);
    if (cancel) {
        QObject::connect(cancel.get(), &Cancellation::cancelRequested, live,
                         [live] { live->abort(); });
    }
    co_await async::signalOrDestroyed(live, &QNetworkReply::finished);
    limit.stop();
    takeInTurns.reset();
    while (takeArrived(live, *transfer)) {
        co_await nextTurn();
    }

    throwIfCancelled(cancel);
    if (transfer->tooLarge) {
        throw EditorError(QStringLiteral("the answer is too large (more than %1 MB)")
                              .arg(aiMaxAnswerBytes >> 20));
    }
    const QVariant status = live->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (transfer->timedOut) {
        throw EditorError(status.isValid()
                              ? QStringLiteral("the image service's answer did not end within "
                                               "%1 s")
                                    .arg(secondsText(deadline))
                              : QStringLiteral("no answer from the image service within %1 s")
                                    .arg(secondsText(deadline)));
    }
    if (!status.isValid()) {
        throw EditorError(shortServiceText(live->errorString()));
    }
    const QByteArray contentType = live->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply.reset();
    network.reset();

    // JSON, Base64 and the picture are read off the UI thread: a large or
    // malformed answer takes its time there without freezing the window.
    auto work = [code = status.toInt(), pieces = std::move(transfer->pieces), contentType,
                 requested]() {
        try {
            QByteArray answer;
            for (const QByteArray& piece : pieces) {
                answer += piece;
            }
            if (code != 200) {
                answer.truncate(aiErrorAnswerBytes);
            }
            return readAiAnswer(code, answer, contentType, requested);
        } catch (const std::bad_alloc&) {
            return AiAnswer{std::nullopt,
                            QStringLiteral("not enough memory for the OpenAI answer")};
        }
    };
    transfer.reset();
    std::optional<AiAnswer> answer =
        co_await async::inWorkerUntilCancelled(nullptr, cancel, std::move(work));
    throwIfCancelled(cancel);
    if (!answer) {
        throw OperationCancelled();
    }
    if (answer->failure) {
        throw EditorError(*answer->failure);
    }
    co_return std::move(answer->picture);
}
