/*
 * Tests the OpenAI image client against a LocalHttpServer that records each request and replays
 * queued canned answers. The tests cover the request body and headers, how each status, content
 * type and charset becomes either a picture size or an error message, and the refusal of
 * malformed, oversized, slow or silent answers. They also cover cancellation and which base
 * addresses give an endpoint. Each test's init starts a fresh server and points OPENAI_BASE_URL at
 * it and HOME at a temporary directory. Every coroutine result is reduced by outcomeOf to an
 * Outcome, which is compared by value.
 */
#include "ai/ai_client.h"
#include "core/editor_error.h"
#include "raster/picture_limits.h"
#include "support/large_png.h"
#include "support/local_http_server.h"
#include "support/png_reader.h"
#include "support/ui_probe.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>
#include <variant>

namespace {

// The picture's size, no picture (none), or the failure's message.
struct Outcome {
    // Set only when the task yields a raster, so both fields empty means the answer held no
    // readable picture.
    std::optional<QSize> size;
    // The EditorError message; any other exception type is not caught and escapes the test.
    std::optional<QString> error;
};

QCoro::Task<Outcome> outcomeOf(QCoro::Task<std::optional<Raster>> task) {
    Outcome outcome;
    try {
        std::optional<Raster> raster = co_await task;
        if (raster) {
            outcome.size = QSize(raster->width(), raster->height());
        }
    } catch (const EditorError& error) {
        outcome.error = error.message();
    }
    co_return outcome;
}

// Blocks in QCoro::waitFor until the task ends, with a fixed key, model, quality "low" and size
// 1024x1024; the size limits checked in answers are measured against that 1024.
Outcome generate(bool transparent = true, QString prompt = QStringLiteral("a cat")) {
    return QCoro::waitFor(outcomeOf(
        generateAIImage(QStringLiteral("sk-test-123"), QStringLiteral("gpt-image-1-mini"), prompt,
                        QStringLiteral("low"), QStringLiteral("1024x1024"), transparent)));
}

// Fields not set here keep their default-constructed values, so the answer is sent whole, neither
// held nor dripped.
CannedResponse answer(int status, const QByteArray& contentType, const QByteArray& body) {
    CannedResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = body;
    return response;
}

// The bytes are pasted in unescaped, so callers pass Base64 text or a deliberately broken string.
QByteArray base64Answer(const QByteArray& bytes) {
    return R"({"data":[{"b64_json":")" + bytes + R"("}]})";
}

// A PNG header of the given size over the start of its (zero) pixel stream.
QByteArray pictureBomb(std::uint32_t width, std::uint32_t height) {
    return pngSignature() + pngHeaderChunk(width, height, 8, PNG_COLOR_TYPE_RGB) +
           pngChunk("IDAT", zlibCompressed(QByteArray(256 * 1024, '\0'))) + pngChunk("IEND", {});
}

// The answer carries it under application/json, so the format can be known only from the bytes
// themselves.
QByteArray jpegBytes() {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

class TestAiClient : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestCarriesTheBodyInOrderAndTheHeaders_data();
    void requestCarriesTheBodyInOrderAndTheHeaders();
    void answers_data();
    void answers();
    void brokenAnswersAndARefusedConnectionFail();
    void silentServiceTimesOut();
    void hostileAnswersEndShortWhileTheWindowAnswers_data();
    void hostileAnswersEndShortWhileTheWindowAnswers();
    void cancelClosesTheConnectionAtOnce();
    void endpointFromTheBaseAddress_data();
    void endpointFromTheBaseAddress();
    void plainHttpToAnotherComputerSendsNothing();
    void baseAddressFromTheSettingsFile();

private:
    // Recreated in init for every test; tests that need a dead port reset it themselves.
    std::unique_ptr<LocalHttpServer> server;
    // One directory for the whole test object; HOME points into it so no real settings file is
    // read.
    QTemporaryDir home;
};

void TestAiClient::init() {
    server = std::make_unique<LocalHttpServer>();
    qputenv("OPENAI_BASE_URL", server->baseUrl().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    // Without XDG_CONFIG_HOME the settings path falls under HOME/.config, which
    // baseAddressFromTheSettingsFile writes into.
    qunsetenv("XDG_CONFIG_HOME");
}

void TestAiClient::cleanup() {
    server.reset();
}

// The body is compared byte for byte, so member order and escaping are part of what is tested;
// background appears last, and only when transparent.
void TestAiClient::requestCarriesTheBodyInOrderAndTheHeaders_data() {
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("five members")
        << false << QStringLiteral("a cat")
        << QByteArray(R"({"model":"gpt-image-1-mini","prompt":"a cat","size":"1024x1024",)"
                      R"("quality":"low","output_format":"png"})");
    QTest::newRow("six members, background last")
        << true << QStringLiteral("a cat")
        << QByteArray(R"({"model":"gpt-image-1-mini","prompt":"a cat","size":"1024x1024",)"
                      R"("quality":"low","output_format":"png","background":"transparent"})");
    QTest::newRow("line feeds, quotes and non-ASCII escaped as JSON")
        << false << QStringLiteral("say \"hi\"\n\n\u00e9 \\ \t\U0001F600")
        << QByteArray("{\"model\":\"gpt-image-1-mini\",\"prompt\":\"say \\\"hi\\\"\\n\\n"
                      "\xC3\xA9 \\\\ \\t\xF0\x9F\x98\x80\",\"size\":\"1024x1024\","
                      "\"quality\":\"low\",\"output_format\":\"png\"}");
}

void TestAiClient::requestCarriesTheBodyInOrderAndTheHeaders() {
    QFETCH(bool, transparent);
    QFETCH(QString, prompt);
    QFETCH(QByteArray, body);
    server->enqueue(LocalHttpServer::imageAnswer(8, 8));
    const Outcome outcome = generate(transparent, prompt);
    QCOMPARE(outcome.error, std::nullopt);

    QCOMPARE(server->requests.size(), 1);
    const RecordedRequest& request = server->requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/v1/images/generations"));
    // Header names are looked up in lower case, as the server records them.
    QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer sk-test-123"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(request.body, body);
}

// A readable picture gives only a size, a failure gives only a message, and bytes that are no
// picture give neither.
void TestAiClient::answers_data() {
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<std::optional<QSize>>("size");
    QTest::addColumn<std::optional<QString>>("error");
    const auto none = std::optional<QSize>();
    const auto noError = std::optional<QString>();
    const auto message = [](const QString& text) { return std::optional<QString>(text); };
    const QByteArray errorBody = "{\n  \"error\": {\"message\": \"Incorrect API key provided\", "
                                 "\"type\": \"invalid_request_error\"}\n}\n";

    QTest::newRow("200 with a PNG")
        << LocalHttpServer::imageAnswer(24, 16) << std::optional<QSize>(QSize(24, 16)) << noError;
    QTest::newRow("200 with a JPEG, known by its content")
        << answer(200, "application/json", base64Answer(jpegBytes().toBase64()))
        << std::optional<QSize>(QSize(20, 10)) << noError;
    // Brackets and quotes inside string values must not upset how the client finds the b64_json
    // member.
    QTest::newRow("brackets, quotes and backslashes inside strings")
        << answer(200, "application/json",
                  R"({"note":"a \"[quoted]\" {text} \\","data":[{"revised_prompt":"]}",)"
                  R"("b64_json":")" +
                      jpegBytes().toBase64() + R"("}]})")
        << std::optional<QSize>(QSize(20, 10)) << noError;
    // Exactly twice the asked 1024 on one side is still accepted; the 2049 row below is one pixel
    // over and is refused.
    QTest::newRow("twice the size asked for is taken")
        << LocalHttpServer::imageAnswer(2048, 512) << std::optional<QSize>(QSize(2048, 512))
        << noError;
    // Refused from its header: 12000 x 12000 would take half a gigabyte.
    QTest::newRow("a picture far over the size asked for is refused unread")
        << answer(200, "application/json", base64Answer(pictureBomb(12000, 12000).toBase64()))
        << none
        << message(QStringLiteral("the picture in the OpenAI answer is 12000 × 12000 pixels, far "
                                  "larger than the 1024 × 1024 asked for"));
    QTest::newRow("one side over twice the size")
        << answer(200, "application/json", base64Answer(pictureBomb(2049, 16).toBase64()))
        << none
        << message(QStringLiteral("the picture in the OpenAI answer is 2049 × 16 pixels, far "
                                  "larger than the 1024 × 1024 asked for"));
    QTest::newRow("bytes that are no picture give none")
        << answer(200, "application/json", base64Answer(QByteArray("not a picture").toBase64()))
        << none << noError;
    // Only 200 counts as success; any other status is quoted with its body.
    QTest::newRow("201 is an error")
        << answer(201, "application/json", "{\"data\":[]}") << none
        << message(QStringLiteral("OpenAI API error 201: {\"data\":[]}"));
    QTest::newRow("401 quoted whole")
        << answer(401, "application/json", errorBody) << none
        << message(QStringLiteral("OpenAI API error 401: ") + QString::fromUtf8(errorBody));
    // An empty body leaves the message ending after the colon and space.
    QTest::newRow("500 without a body")
        << answer(500, "", "") << none << message(QStringLiteral("OpenAI API error 500: "));
    // Charset rules: JSON without a charset is read as UTF-8, other text as Latin-1, and a
    // declared charset wins in either case.
    QTest::newRow("JSON without a charset is UTF-8")
        << answer(400, "application/json", "caf\xC3\xA9") << none
        << message(QStringLiteral("OpenAI API error 400: caf\u00e9"));
    QTest::newRow("other text without a charset is Latin-1")
        << answer(400, "text/plain", "caf\xC3\xA9") << none
        << message(QStringLiteral("OpenAI API error 400: caf\u00c3\u00a9"));
    QTest::newRow("declared charset UTF-8")
        << answer(400, "text/plain; charset=\"UTF-8\"", "caf\xC3\xA9") << none
        << message(QStringLiteral("OpenAI API error 400: caf\u00e9"));
    QTest::newRow("declared charset Latin-1 on JSON")
        << answer(400, "application/json; charset=iso-8859-1", "caf\xE9") << none
        << message(QStringLiteral("OpenAI API error 400: caf\u00e9"));
    // UTF-16LE bytes "h\0i\0" must decode to "hi", not to text containing NULs.
    QTest::newRow("declared UTF-16")
        << answer(400, "text/plain;charset=utf-16le", QByteArray("h\0i\0", 4)) << none
        << message(QStringLiteral("OpenAI API error 400: hi"));
}

void TestAiClient::answers() {
    QFETCH(CannedResponse, response);
    QFETCH(std::optional<QSize>, size);
    QFETCH(std::optional<QString>, error);
    server->enqueue(response);
    const Outcome outcome = generate();
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.size, size);
}

void TestAiClient::brokenAnswersAndARefusedConnectionFail() {
    // Answers the service should not give: each fails with its own reason.
    const QList<QPair<QByteArray, QString>> broken{
        {"<html>Bad gateway</html>", QStringLiteral("not JSON")},
        {"{\"data\": []}", QStringLiteral("\"data\"")},
        {"{\"result\": 1}", QStringLiteral("\"data\"")},
        {"[1, 2]", QStringLiteral("\"data\"")},
        {"{\"data\": [{\"url\": \"https://x\"}]}", QStringLiteral("\"b64_json\"")},
        {"{\"data\": [{\"b64_json\": 42}]}", QStringLiteral("\"b64_json\"")},
        {base64Answer("iVBOR*&^%"), QStringLiteral("Base64")},
        // Cut short or broken in its outline: refused before the parser.
        {"{\"data\": [{\"b64_json\": \"iVBOR", QStringLiteral("not JSON: a string runs")},
        {"{\"data\": [{\"b64_json\": \"iVBOR\\", QStringLiteral("not JSON: a string runs")},
        {"{\"data\": [{\"b64_json\": \"iVBOR\"}]", QStringLiteral("not JSON: the answer ends")},
        {"{\"data\": [{\"b64_json\": \"iV\nBOR\"}]}", QStringLiteral("not JSON: a control")},
        {"{\"data\": [{\"b64_json\": \"iVBOR\"]}}", QStringLiteral("not JSON: ']' closes")},
    };
    // Each broken body gets its own request; the reason only has to appear somewhere in the
    // message, and the body is printed if it does not.
    for (const auto& [body, reason] : broken) {
        server->enqueue(answer(200, "application/json", body));
        const Outcome outcome = generate();
        QVERIFY2(outcome.error && outcome.error->contains(reason), body.constData());
    }

    // Nobody listens on the port any more.
    const QString address = server->baseUrl();
    // Destroying the server frees its port, so the same address now gives a refused connection.
    server.reset();
    qputenv("OPENAI_BASE_URL", address.toUtf8());
    const Outcome outcome = generate();
    QVERIFY(outcome.error);
    QVERIFY2(outcome.error->contains(QStringLiteral("refused"), Qt::CaseInsensitive),
             qPrintable(*outcome.error));
}

// A held answer never replies, so only the 300 ms deadline ends the request; the message shows it
// in seconds with one decimal place.
void TestAiClient::silentServiceTimesOut() {
    CannedResponse silent;
    silent.held = true;
    server->enqueue(silent);
    const QUrl url = aiGenerationUrl(server->baseUrl());
    const Outcome outcome = QCoro::waitFor(outcomeOf(
        postAIImageRequest(url, QStringLiteral("sk-x"), aiRequestBody("m", "p", "s", "q", false),
                           std::chrono::milliseconds(300))));
    QCOMPARE(outcome.error, QStringLiteral("no answer from the image service within 0.3 s"));
    // The request did reach the server; it was the answer that never came.
    QCOMPARE(server->requests.size(), 1);
}

// Each row's deadline is passed to postAIImageRequest; the run must end well within it, and the
// event loop must stay responsive.
void TestAiClient::hostileAnswersEndShortWhileTheWindowAnswers_data() {
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("start"); // of the message; empty: a picture
    QTest::addColumn<QSize>("size");

    const QByteArray unterminated = R"({"data":[{"b64_json":")";
    const int minutes5 = 5 * 60 * 1000;
    CannedResponse refusal = answer(401, "text/plain", "Unauthorized: ");
    // 50 << 20 is 50 MiB of 'x' after the body text; the message keeps its 36-character prefix and
    // 286 of them before an ellipsis, 323 characters in all.
    refusal.fillBytes = qint64(50) << 20;
    refusal.fillByte = 'x';
    QTest::newRow("401 with 50 MB of text")
        << refusal << minutes5
        << QStringLiteral("OpenAI API error 401: Unauthorized: ") + QString(286, QLatin1Char('x')) +
               QStringLiteral("…")
        << QSize();

    CannedResponse huge = answer(200, "application/json", unterminated);
    // 500 MiB inside an unterminated string: the 64 MB cap must stop the read, whether or not a
    // length is declared (next row).
    huge.fillBytes = qint64(500) << 20;
    QTest::newRow("500 MB, length declared")
        << huge << minutes5 << QStringLiteral("the answer is too large (more than 64 MB)")
        << QSize();
    huge.declareLength = false;
    QTest::newRow("500 MB, length not declared")
        << huge << minutes5 << QStringLiteral("the answer is too large (more than 64 MB)")
        << QSize();

    CannedResponse open = answer(200, "application/json", unterminated);
    // 60 MiB is under the 64 MB cap, so the whole answer is read and refused by the outline check
    // instead.
    open.fillBytes = qint64(60) << 20;
    QTest::newRow("unterminated JSON string of 60 MB")
        << open << minutes5
        << QStringLiteral("the OpenAI answer is not JSON: a string runs to the end of the answer")
        << QSize();

    // One space per 1000 ms after "{" cannot finish 1000 bytes before the 2500 ms deadline, which
    // the message gives as 2.5 s.
    CannedResponse drip = answer(200, "application/json", "{");
    drip.fillBytes = 1000;
    drip.dripMs = 1000;
    drip.fillByte = ' ';
    QTest::newRow("a byte a second")
        << drip << 2500 << QStringLiteral("the image service's answer did not end within 2.5 s")
        << QSize();

    // Three 8K screens side by side: within the pixel limit.
    const QByteArray picture = largeSolidPng(23040, 4320, 3);
    // The row tests the limit only if this size really passes pictureSizeAllowed.
    QVERIFY(pictureSizeAllowed(23040, 4320));
    QTest::newRow("a picture at the limit")
        << answer(200, "application/json", base64Answer(picture.toBase64())) << minutes5
        << QString() << QSize(23040, 4320);
}

void TestAiClient::hostileAnswersEndShortWhileTheWindowAnswers() {
    QFETCH(CannedResponse, response);
    QFETCH(int, deadlineMs);
    QFETCH(QString, start);
    QFETCH(QSize, size);
    server->enqueue(response);
    const QUrl url = aiGenerationUrl(server->baseUrl());
    QElapsedTimer clock;
    clock.start();
    // Runs while the request is awaited; its summary and withinLimits show whether the event loop
    // kept answering.
    UiProbe probe;
    const Outcome outcome = QCoro::waitFor(outcomeOf(
        postAIImageRequest(url, QStringLiteral("sk-x"), aiRequestBody("m", "p", "s", "q", false),
                           std::chrono::milliseconds(deadlineMs))));
    probe.stop();
    qInfo("%s: %lld ms to the outcome; %s", QTest::currentDataTag(), clock.elapsed(),
          qPrintable(probe.summary()));
    if (start.isEmpty()) {
        QCOMPARE(outcome.error, std::nullopt);
        QCOMPARE(outcome.size, std::optional<QSize>(size));
    } else {
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->startsWith(start), qPrintable(*outcome.error));
        // One line of a notification, not the answer.
        QVERIFY2(outcome.error->size() <= 400, qPrintable(outcome.error->left(500)));
    }
    QVERIFY2(probe.withinLimits(), qPrintable(probe.summary()));
    // Besides the client's own deadline, the whole run gets 20 s of slack.
    QVERIFY(clock.elapsed() < deadlineMs + 20000);
}

void TestAiClient::cancelClosesTheConnectionAtOnce() {
    CannedResponse drip = answer(200, "application/json", "{");
    drip.fillBytes = 1000;
    drip.dripMs = 200;
    server->enqueue(drip);
    // Shared by both runs below, so the second run starts with cancellation already requested.
    auto cancel = std::make_shared<Cancellation>();
    const QUrl url = aiGenerationUrl(server->baseUrl());
    std::optional<Outcome> outcome;
    // Captures by reference; outcome stays empty until the request ends.
    auto run = [&]() -> QCoro::Task<> {
        outcome = co_await outcomeOf(postAIImageRequest(url, QStringLiteral("sk-x"),
                                                        aiRequestBody("m", "p", "s", "q", false),
                                                        std::chrono::minutes(5), cancel));
    };
    QCoro::Task<> running = run();
    // Cancel only once the request has reached the server and part of the answer is flowing.
    QTRY_COMPARE(server->requests.size(), 1);
    QTest::qWait(300); // some of the answer has arrived
    QVERIFY(!outcome);
    cancel->request();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 1000);
    QCOMPARE(outcome->error, QStringLiteral("cancelled"));
    // The drip would take 200 s (1000 bytes at 200 ms each), so the server must see the client
    // close the connection within 1 s.
    QTRY_COMPARE_WITH_TIMEOUT(server->closedByClient, 1, 1000);

    // A request cancelled before it starts sends nothing.
    outcome.reset();
    // Because cancellation is already requested, the request must fail at once, and after 100 ms
    // the server still counts only the first request.
    QCoro::Task<> again = run();
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(outcome->error, QStringLiteral("cancelled"));
    QTest::qWait(100);
    QCOMPARE(server->requests.size(), 1);
}

// An empty endpoint means aiGenerationUrl must throw. Otherwise the endpoint is the base with
// /v1/images/generations appended, a trailing /v1 or slash is not doubled, and the host is
// lowercased. Plain http is allowed only for loopback addresses and localhost.
void TestAiClient::endpointFromTheBaseAddress_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("endpoint"); // empty: refused
    QTest::newRow("default") << QString::fromLatin1(aiDefaultBaseUrl)
                             << "https://api.openai.com/v1/images/generations";
    QTest::newRow("with its /v1") << "https://api.openai.com/v1/"
                                  << "https://api.openai.com/v1/images/generations";
    QTest::newRow("proxy below a path")
        << "https://proxy.example:8443/openai"
        << "https://proxy.example:8443/openai/v1/images/generations";
    QTest::newRow("loopback IPv4") << "http://127.0.0.9:8080"
                                   << "http://127.0.0.9:8080/v1/images/generations";
    QTest::newRow("loopback IPv6") << "http://[::1]:9/"
                                   << "http://[::1]:9/v1/images/generations";
    QTest::newRow("localhost") << "http://LOCALHOST:1"
                               << "http://localhost:1/v1/images/generations";
    QTest::newRow("plain http elsewhere") << "http://api.openai.com"
                                          << "";
    QTest::newRow("looks local but is not") << "http://localhost.example.com"
                                            << "";
    QTest::newRow("private address") << "http://192.168.1.10"
                                     << "";
    QTest::newRow("another scheme") << "ftp://api.openai.com"
                                    << "";
    QTest::newRow("no host") << "https://"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

// A row expecting refusal fails here if a URL is returned, because it will not compare equal to
// the empty string.
void TestAiClient::endpointFromTheBaseAddress() {
    QFETCH(QString, base);
    QFETCH(QString, endpoint);
    try {
        QCOMPARE(aiGenerationUrl(base).toString(), endpoint);
    } catch (const EditorError& error) {
        QVERIFY2(endpoint.isEmpty(), qPrintable(error.message()));
    }
}

void TestAiClient::plainHttpToAnotherComputerSendsNothing() {
    // A server reachable through an address of this machine that is not a
    // loopback one: the key must not travel to it in the clear.
    QHostAddress outside;
    // The first non-loopback IPv4 address of this machine is taken.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) {
            outside = address;
            break;
        }
    }
    if (outside.isNull()) {
        QSKIP("this machine has no address besides loopback");
    }
    // Listens on that outside address, so the client sees a plain-http host that is not loopback.
    LocalHttpServer remote(outside);
    remote.enqueue(LocalHttpServer::imageAnswer(8, 8));
    qputenv("OPENAI_BASE_URL", remote.baseUrl().toUtf8());
    const Outcome outcome = generate();
    QVERIFY(outcome.error);
    // The refusal names https and must not echo the key.
    QVERIFY(outcome.error->contains(QStringLiteral("https")));
    QVERIFY(!outcome.error->contains(QStringLiteral("sk-test-123")));
    QTest::qWait(100);
    // The key never travels: not even a connection attempt is recorded.
    QCOMPARE(remote.requests.size(), 0);
}

void TestAiClient::baseAddressFromTheSettingsFile() {
    // With the variable unset, the base address can come only from the settings file.
    qunsetenv("OPENAI_BASE_URL");
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config/morvale")));
    QFile file(home.path() + QStringLiteral("/.config/morvale/ai.env"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The value is quoted and already ends in /v1; the recorded path below shows that the quotes
    // are stripped and /v1 is not doubled.
    file.write("OPENAI_BASE_URL=\"" + server->baseUrl().toUtf8() + "/v1\"\n");
    file.close();
    server->enqueue(LocalHttpServer::imageAnswer(4, 4));
    QCOMPARE(generate().size, QSize(4, 4));
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests.first().path, QByteArray("/v1/images/generations"));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, giving the network code and QCoro::waitFor an
// event loop.
QTEST_GUILESS_MAIN(TestAiClient)
#include "test_ai_client.moc"
