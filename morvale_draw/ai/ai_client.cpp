#include "ai/ai_client.h"

#include "config.h"
#include "core/async.h"
#include "core/editor_error.h"
#include "raster/png_codec.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

const char* const generationPath = "/v1/images/generations";

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Media type and charset of a Content-Type value, both lower case.
std::pair<QString, QString> parseContentType(const QByteArray& contentType) {
    const QStringList parts = QString::fromLatin1(contentType).split(QLatin1Char(';'));
    const QString mediaType = parts.value(0).trimmed().toLower();
    QString charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        if (equals > 0 && parameter.left(equals).trimmed().compare(QLatin1String("charset"),
                                                                   Qt::CaseInsensitive) == 0) {
            charset = parameter.mid(equals + 1).trimmed().toLower();
            if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) &&
                charset.endsWith(QLatin1Char('"'))) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    return {mediaType, charset};
}

QString stringOf(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// The Base64 text of the first picture in a successful answer.
QByteArray imageBase64(const QString& text) {
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(text.toStdString());
    } catch (const nlohmann::json::exception& error) {
        throw EditorError(QStringLiteral("the OpenAI answer is not JSON: ") +
                          QString::fromUtf8(error.what()));
    }
    const auto data = answer.is_object() ? answer.find("data") : answer.end();
    if (data == answer.end() || !data->is_array() || data->empty()) {
        throw EditorError(
            QStringLiteral("the OpenAI answer holds no \"data\" list with a picture"));
    }
    const nlohmann::json& first = data->front();
    const auto base64 = first.is_object() ? first.find("b64_json") : first.end();
    if (base64 == first.end() || !base64->is_string()) {
        throw EditorError(QStringLiteral("the OpenAI answer has no \"b64_json\" text"));
    }
    return stringOf(*base64).toLatin1();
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

QString aiResponseText(const QByteArray& body, const QByteArray& contentType) {
    const auto [mediaType, charset] = parseContentType(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
        return QString::fromLatin1(body);
    }
    if (mediaType == QLatin1String("application/json") ||
        mediaType.endsWith(QLatin1String("+json"))) {
        return QString::fromUtf8(body);
    }
    return QString::fromLatin1(body);
}

QCoro::Task<std::optional<Raster>> generateAIImage(QString apiKey, QString model, QString prompt,
                                                   QString quality, QString size,
                                                   bool transparent) {
    const QString base = co_await aiBaseAddress();
    const QUrl url = aiGenerationUrl(base);
    const QByteArray body = aiRequestBody(model, prompt, size, quality, transparent);
    co_return co_await postAIImageRequest(url, apiKey, body, aiRequestTimeout);
}

QCoro::Task<std::optional<Raster>> postAIImageRequest(QUrl url, QString apiKey, QByteArray body,
                                                      std::chrono::milliseconds timeout) {
    // One client for the one request, gone with it.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // A redirect would carry the key elsewhere; it counts as an answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    std::unique_ptr<QNetworkReply> reply(network->post(request, body));
    co_await async::signalOrDestroyed(reply.get(), &QNetworkReply::finished);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            const double seconds = std::chrono::duration<double>(timeout).count();
            throw EditorError(
                QStringLiteral("no answer from the image service within %1 s").arg(seconds));
        }
        throw EditorError(reply->errorString());
    }
    const QString text = aiResponseText(
        reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (status.toInt() != 200) {
        throw EditorError(QStringLiteral("OpenAI API error ") + QString::number(status.toInt()) +
                          QStringLiteral(": ") + text);
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        imageBase64(text), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw EditorError(QStringLiteral("the picture in the OpenAI answer is not valid Base64"));
    }
    DecodedPicture picture = decodeAnyPicture(*decoded);
    if (!picture.reason.isEmpty()) {
        throw EditorError(picture.reason);
    }
    co_return std::move(picture.raster);
}
