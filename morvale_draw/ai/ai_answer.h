#pragma once

#include "raster/raster.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

// Reading the image service's answer. Everything here is safe on a worker
// thread and never throws: the answer may be tens of megabytes of Base64, or
// anything a broken or hostile service sends.

// The most of an answer that is read: a generated picture is a few MB of
// Base64; past this the request is given up as "the answer is too large".
inline constexpr qint64 aiMaxAnswerBytes = qint64(64) << 20;

// Of an error answer only this much is kept: its start says what went wrong.
inline constexpr qint64 aiErrorAnswerBytes = qint64(64) << 10;

// The most of the service's own text that goes into a message.
inline constexpr qsizetype aiServiceTextChars = 300;

// Text from the service (an error answer, a parser's quote of it) cut for a
// one-line notification: at most aiServiceTextChars characters, followed by
// "…" when there was more.
QString shortServiceText(const QString& text);

// A response body as text, in the charset its content type declares; JSON
// without a charset is UTF-8, anything else without one Latin-1.
QString aiResponseText(const QByteArray& body, const QByteArray& contentType);

// What an answer gave: the decoded picture, or the failure to report, or
// neither when the bytes it carried are no picture.
struct AiAnswer {
    std::optional<Raster> picture;
    std::optional<QString> failure;
};

// The service answers in the size it was asked for. A picture whose header
// declares a side longer than twice the longer side asked for is refused
// before it is decoded: it can only be a fault or a picture made to take the
// editor's memory.
inline constexpr int aiAnswerSideFactor = 2;

// "WxH" as the request names it; invalid when it is not that.
QSize aiRequestedSize(const QString& size);

// Status 200: the JSON's data[0].b64_json, Base64-decoded and decoded as a
// picture through the editor's decoders and pixel limit, once its header has
// shown it within aiAnswerSideFactor of `requested` (when valid). Any other
// status: "OpenAI API error " + status + ": " + the (shortened) text.
AiAnswer readAiAnswer(int status, const QByteArray& body, const QByteArray& contentType,
                      QSize requested = {});
