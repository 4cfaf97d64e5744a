#pragma once

#include "ai/ai_answer.h"
#include "core/cancellation.h"
#include "raster/raster.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

// The image service's address unless OPENAI_BASE_URL (environment, then
// ai.env) names another, such as a proxy or a compatible service.
inline const char* const aiDefaultBaseUrl = "https://api.openai.com";

// A generation never takes this long; a request not fully answered by then
// (counted from sending, however much trickles in) is given up, so the
// editor does not wait forever on a silent or dripping connection.
inline constexpr std::chrono::milliseconds aiRequestTimeout = std::chrono::minutes(5);

// The JSON body: model, prompt, size, quality, output_format and, only for a
// transparent background, background, in that order.
QByteArray aiRequestBody(const QString& model, const QString& prompt, const QString& size,
                         const QString& quality, bool transparent);

// The generation endpoint below a base address. The key travels only over
// HTTPS; plain HTTP is accepted for this computer alone. Throws EditorError
// for any other address, before anything is sent.
QUrl aiGenerationUrl(const QString& baseAddress);

// The base address in use: OPENAI_BASE_URL from the environment, else from
// ai.env, else the default.
QCoro::Task<QString> aiBaseAddress();

// Asks the service for one picture. The result is the decoded picture, or
// none when the returned bytes are no image; any other problem throws
// EditorError (the service's status and the start of its answer, the
// transport's, the JSON reader's or the Base64 decoder's description, an
// answer over aiMaxAnswerBytes, a picture whose header declares a side over
// twice the longer side of `size`). The answer is read as it arrives and
// decoded in a worker, so the UI thread never waits on it. Requesting
// `cancel` aborts the request at once and throws OperationCancelled.
QCoro::Task<std::optional<Raster>> generateAIImage(QString apiKey, QString model, QString prompt,
                                                   QString quality, QString size, bool transparent,
                                                   CancellationPtr cancel = nullptr);

// The request itself, to a given endpoint and given up `deadline` after it
// was sent; a picture far larger than `requested` is refused unread
// (readAiAnswer).
QCoro::Task<std::optional<Raster>> postAIImageRequest(QUrl url, QString apiKey, QByteArray body,
                                                      std::chrono::milliseconds deadline,
                                                      CancellationPtr cancel = nullptr,
                                                      QSize requested = {});
