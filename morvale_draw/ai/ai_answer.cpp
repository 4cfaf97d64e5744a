/*
 * Turns an HTTP answer from the OpenAI image service into a picture or a message. readAiAnswer
 * reports a status other than 200 with the shortened text of the body. For 200 it re-encodes the
 * body as UTF-8 when its charset says otherwise and passes it to pictureFromJson. That step checks
 * the JSON outline, parses it, takes data[0].b64_json and decodes the Base64. It then rejects a
 * picture that declares itself far larger than asked for, and decodes the rest. Every failure,
 * running out of memory included, comes back as an AiAnswer with no raster and a message.
 */
#include "ai/ai_answer.h"

#include "ai/json_shape.h"
#include "raster/picture_decode.h"
#include "raster/png_codec.h"

#include <QStringDecoder>
#include <algorithm>
#include <new>
#include <nlohmann/json.hpp>

namespace {

// Media type and charset of a Content-Type value, both lower case.
std::pair<QString, QString> parseContentType(const QByteArray& contentType) {
    // The parameters after the media type are split at ";". A quoted charset such as
    // charset="UTF-8" is lowered and unquoted to utf-8, and a later charset parameter replaces an
    // earlier one.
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

AiAnswer failed(const QString& message) {
    return {std::nullopt, message};
}

// The picture of a successful answer, parsed from UTF-8 JSON.
AiAnswer pictureFromJson(const QByteArray& json, QSize requested) {
    const QString notJson = QStringLiteral("the OpenAI answer is not JSON: ");
    // A fault that jsonOutlineFault finds is reported before nlohmann builds any document.
    if (const std::optional<QString> fault = jsonOutlineFault(json)) {
        return failed(notJson + *fault);
    }
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(json.cbegin(), json.cend());
    } catch (const nlohmann::json::exception& error) {
        // The parser quotes the token it stopped at, which may be the
        // whole answer.
        return failed(notJson + shortServiceText(QString::fromUtf8(error.what())));
    }
    // A top-level value that is not an object, a "data" that is not an array, and an empty list
    // are all reported as holding no picture.
    const auto data = answer.is_object() ? answer.find("data") : answer.end();
    if (data == answer.end() || !data->is_array() || data->empty()) {
        return failed(QStringLiteral("the OpenAI answer holds no \"data\" list with a picture"));
    }
    const nlohmann::json& first = data->front();
    const auto base64 = first.is_object() ? first.find("b64_json") : first.end();
    if (base64 == first.end() || !base64->is_string()) {
        return failed(QStringLiteral("the OpenAI answer has no \"b64_json\" text"));
    }
    const std::string& text = base64->get_ref<const std::string&>();
    // fromRawData points into the JSON string without copying, so the decode must finish before
    // `answer` is cleared below; AbortOnBase64DecodingErrors makes any stray character fail the
    // whole text instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return failed(QStringLiteral("the picture in the OpenAI answer is not valid Base64"));
    }
    answer = nullptr; // the Base64 text is not needed while the picture decodes
    if (requested.isValid()) {
        const QSize declared = declaredPictureSize(*decoded);
        // The limit is the longer requested side times aiAnswerSideFactor, computed in 64 bits so
        // it cannot overflow; with a factor f, a 1024x1536 request allows each side up to 1536·f.
        const qint64 longest = qint64(std::max(requested.width(), requested.height())) *
                               aiAnswerSideFactor;
        // A picture whose header yields no size skips this check and is left for the full decode
        // to judge.
        if (declared.isValid() && (declared.width() > longest || declared.height() > longest)) {
            return failed(QStringLiteral("the picture in the OpenAI answer is %1 × %2 pixels, "
                                         "far larger than the %3 × %4 asked for")
                              .arg(declared.width())
                              .arg(declared.height())
                              .arg(requested.width())
                              .arg(requested.height()));
        }
    }
    DecodedPicture picture = decodeAnyPicture(*decoded);
    // A non-empty reason marks a failed decode, and it is passed on as the message.
    if (!picture.reason.isEmpty()) {
        return failed(picture.reason);
    }
    return {std::move(picture.raster), std::nullopt};
}

} // namespace

QString shortServiceText(const QString& text) {
    if (text.size() <= aiServiceTextChars) {
        return text;
    }
    qsizetype cut = aiServiceTextChars;
    // When the cut would split a surrogate pair, it moves back one unit, so the shortened text
    // never ends in a lone high surrogate before the ellipsis.
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("…");
}

QString aiResponseText(const QByteArray& body, const QByteArray& contentType) {
    const auto [mediaType, charset] = parseContentType(contentType);
    // A named charset wins over the media type. A name that QStringDecoder does not know falls
    // back to Latin-1, which maps each byte to one character and cannot fail.
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(body);
        }
        return QString::fromLatin1(body);
    }
    // Without a charset, JSON media types such as "application/problem+json" are read as UTF-8,
    // and everything else is read as Latin-1.
    if (mediaType == QLatin1String("application/json") ||
        mediaType.endsWith(QLatin1String("+json"))) {
        return QString::fromUtf8(body);
    }
    return QString::fromLatin1(body);
}

QSize aiRequestedSize(const QString& size) {
    // Expects "WIDTHxHEIGHT", such as "1024x1536". A third part, a side that is not a number, or a
    // side of 0 or less gives an invalid QSize, which turns off the size check in pictureFromJson.
    const QStringList sides = size.split(QLatin1Char('x'));
    bool wideOk = false;
    bool highOk = false;
    const int width = sides.value(0).toInt(&wideOk);
    const int height = sides.value(1).toInt(&highOk);
    if (sides.size() != 2 || !wideOk || !highOk || width <= 0 || height <= 0) {
        return {};
    }
    return {width, height};
}

AiAnswer readAiAnswer(int status, const QByteArray& body, const QByteArray& contentType,
                      QSize requested) {
    try {
        if (status != 200) {
            return failed(QStringLiteral("OpenAI API error ") + QString::number(status) +
                          QStringLiteral(": ") +
                          shortServiceText(aiResponseText(body, contentType)));
        }
        const QString charset = parseContentType(contentType).second;
        // A missing charset is taken as UTF-8, so the bytes reach the parser unchanged; any other
        // charset is decoded and re-encoded as UTF-8 first.
        if (charset.isEmpty() || charset == QLatin1String("utf-8") ||
            charset == QLatin1String("utf8")) {
            return pictureFromJson(body, requested);
        }
        return pictureFromJson(aiResponseText(body, contentType).toUtf8(), requested);
    } catch (const std::bad_alloc&) {
        return failed(QStringLiteral("not enough memory for the OpenAI answer"));
    }
}
