// The host's messenger and its plug-in registry.
#include "host_channels.h"
#include "host_messenger.h"
#include "main_window.h"
#include "plugin_registry.h"
#include "support/channel_calls.h"

#include <QTest>
#include <QTimer>

// Each test builds its own HostMessenger and calls it through callAndWait or sendCall, which
// record every answer the caller receives.
class TestMessenger : public QObject {
    Q_OBJECT
private slots:
    void handlerAnswersAreDeliveredOnceAndLater_data();
    void handlerAnswersAreDeliveredOnceAndLater();
    void unknownChannelIsNotImplemented();
    void messengerGoneBeforeDispatchStillAnswers();
    void handlerCanBeReplacedAndRemoved();
    void pluginsRegisterInOrderWithTheirChannels();
    void webViewsAnswerUnavailable_data();
    void webViewsAnswerUnavailable();
};

// expectedKind holds ChannelAnswer::Kind as an int so it fits a data column; expectedCode is empty
// where no error code is expected.
void TestMessenger::handlerAnswersAreDeliveredOnceAndLater_data() {
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("expectedKind");
    QTest::addColumn<QString>("expectedCode");
    // 0: answers success then error; 1: error then success; 2: drops the
    // reply; 3: keeps a copy and answers in a later turn; 4: not implemented twice.
    QTest::newRow("success twice") << 0 << int(ChannelAnswer::Kind::success) << QString();
    // Only the first answer counts, so the error E1 wins over the success that follows it.
    QTest::newRow("error first") << 1 << int(ChannelAnswer::Kind::error) << QStringLiteral("E1");
    // A handler that never answers still leaves the caller with an error whose code is NO_ANSWER.
    QTest::newRow("dropped") << 2 << int(ChannelAnswer::Kind::error) << QStringLiteral("NO_ANSWER");
    QTest::newRow("later") << 3 << int(ChannelAnswer::Kind::success) << QString();
    QTest::newRow("not implemented") << 4 << int(ChannelAnswer::Kind::notImplemented) << QString();
}

// Whatever the handler does, the caller must get exactly one answer, and never from inside send().
void TestMessenger::handlerAnswersAreDeliveredOnceAndLater() {
    QFETCH(int, behaviour);
    QFETCH(int, expectedKind);
    QFETCH(QString, expectedCode);
    HostMessenger messenger;
    bool handlerRan = false;
    messenger.setHandler(QStringLiteral("test/channel"),
                         [&](const MethodCall& call, const Reply& reply) {
                             handlerRan = true;
                             QCOMPARE(call.method, QStringLiteral("go"));
                             QCOMPARE(call.arguments.toInt(), 7);
                             switch (behaviour) {
                             case 0:
                                 reply.success(1);
                                 reply.error(QStringLiteral("E2"), QStringLiteral("late"));
                                 break;
                             case 1:
                                 reply.error(QStringLiteral("E1"), QStringLiteral("first"));
                                 reply.success(2);
                                 break;
                             case 2:
                                 break;
                             case 3:
                                 // The lambda holds its own copy of reply, so it can still answer
                                 // 30 ms after the handler has returned; only the first of its two
                                 // answers reaches the caller.
                                 QTimer::singleShot(30, [reply] {
                                     reply.success(3);
                                     reply.success(4);
                                 });
                                 break;
                             default:
                                 reply.notImplemented();
                                 reply.notImplemented();
                             }
                         });
    std::shared_ptr<CallRecord> record;
    const ChannelAnswer answer =
        callAndWait(messenger, QStringLiteral("test/channel"), QStringLiteral("go"), 7, &record);
    QVERIFY(handlerRan);
    // answeredDuringSend being false means that even a handler which answers at once has its
    // answer delivered after send() returns.
    QVERIFY2(!record->answeredDuringSend, "answered inside send()");
    // A second success, error or notImplemented never reaches the caller.
    QCOMPARE(record->answers.size(), 1);
    QCOMPARE(int(answer.kind), expectedKind);
    QCOMPARE(answer.code, expectedCode);
    if (behaviour == 0) {
        // With a success followed by an error, the value comes from the first answer, which is 1.
        QCOMPARE(answer.value.toInt(), 1);
    }
}

// A channel with no handler answers notImplemented, and the handler of a different channel does
// not run.
void TestMessenger::unknownChannelIsNotImplemented() {
    HostMessenger messenger;
    bool ran = false;
    messenger.setHandler(QStringLiteral("known"), [&](const MethodCall&, const Reply& reply) {
        ran = true;
        reply.success(true);
    });
    const ChannelAnswer answer =
        callAndWait(messenger, QStringLiteral("unknown"), QStringLiteral("anything"));
    QVERIFY(answer.isNotImplemented());
    QVERIFY(!ran);
}

// The messenger is destroyed after the send but before the event loop dispatches it. The handler
// never runs, yet the caller still gets a single NO_ANSWER.
void TestMessenger::messengerGoneBeforeDispatchStillAnswers() {
    auto messenger = std::make_unique<HostMessenger>();
    bool ran = false;
    messenger->setHandler(QStringLiteral("c"), [&](const MethodCall&, const Reply& reply) {
        ran = true;
        reply.success(true);
    });
    auto record = sendCall(*messenger, QStringLiteral("c"), QStringLiteral("m"));
    messenger.reset();
    QVERIFY(QTest::qWaitFor([&] { return !record->answers.isEmpty(); }, 5000));
    // The short wait gives any second answer time to arrive before the count is checked.
    QTest::qWait(20);
    QVERIFY(!ran);
    QCOMPARE(record->answers.size(), 1);
    QCOMPARE(record->answers.first().code, QStringLiteral("NO_ANSWER"));
}

// A second setHandler for the same channel replaces the first, and an empty function removes it,
// so the channel then answers notImplemented.
void TestMessenger::handlerCanBeReplacedAndRemoved() {
    HostMessenger messenger;
    messenger.setHandler(QStringLiteral("c"),
                         [](const MethodCall&, const Reply& reply) { reply.success(1); });
    messenger.setHandler(QStringLiteral("c"),
                         [](const MethodCall&, const Reply& reply) { reply.success(2); });
    QCOMPARE(callAndWait(messenger, QStringLiteral("c"), QStringLiteral("m")).value.toInt(), 2);
    messenger.setHandler(QStringLiteral("c"), {});
    QVERIFY(callAndWait(messenger, QStringLiteral("c"), QStringLiteral("m")).isNotImplemented());
}

// The registration order is compared exactly, and each plug-in's channel must have a handler
// afterwards.
void TestMessenger::pluginsRegisterInOrderWithTheirChannels() {
    HostMessenger messenger;
    MainWindow window(messenger);
    window.registerPlugins();
    const QStringList expected = {QStringLiteral("file_selector"), QStringLiteral("web_view"),
                                  QStringLiteral("path_provider"), QStringLiteral("preferences"),
                                  QStringLiteral("web_view_window")};
    QCOMPARE(window.registeredPlugins(), expected);
    for (const QString& channel :
         {channels::fileSelector, channels::webView, channels::pathProvider, channels::preferences,
          channels::webViewWindow}) {
        QVERIFY2(messenger.hasHandler(channel), qPrintable(channel));
    }
    // Printing is the window's own channel, opened after the plug-ins.
    QVERIFY(!messenger.hasHandler(channels::print));
    // The print channel gets its handler only from openPrintChannel, not from registerPlugins.
    window.openPrintChannel();
    QVERIFY(messenger.hasHandler(channels::print));
}

void TestMessenger::webViewsAnswerUnavailable_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::newRow("web view") << channels::webView << QStringLiteral("create");
    QTest::newRow("web view, any method") << channels::webView << QStringLiteral("loadUrl");
    QTest::newRow("window web view") << channels::webViewWindow << QStringLiteral("open");
}

// Every method on either web view channel, here called with a URL argument, gets the same
// UNAVAILABLE error with this message and null details.
void TestMessenger::webViewsAnswerUnavailable() {
    QFETCH(QString, channel);
    QFETCH(QString, method);
    HostMessenger messenger;
    MainWindow window(messenger);
    window.registerPlugins();
    const ChannelAnswer answer =
        callAndWait(messenger, channel, method, QStringLiteral("https://example.org/"));
    QVERIFY(answer.isError());
    QCOMPARE(answer.code, QStringLiteral("UNAVAILABLE"));
    QCOMPARE(answer.message, QStringLiteral("embedded web view is not available in this build"));
    QVERIFY(answer.details.isNull());
}

QTEST_MAIN(TestMessenger)
#include "test_messenger.moc"
