/*
 * Checks AppControl: registerAction keeps one action per name and returns the registered action.
 * stop() is a coroutine that clears transport and client only after one event-loop turn, and it
 * still completes when its AppControl is destroyed first. QCoro::waitFor runs each task to its
 * end.
 */
#include "app_control.h"

#include <QCoroTask>
#include <QTest>

class TestAppControl : public QObject {
    Q_OBJECT
private slots:
    void registerReplacesAnActionOfTheSameName();
    void stopClearsThePeersAfterAYield();
    void stopOutlivedByItsControlIsHarmless();
};

void TestAppControl::registerReplacesAnActionOfTheSameName() {
    AppControl control;
    const AppAction returned = control.registerAction({QStringLiteral("open")});
    QCOMPARE(returned.name, QStringLiteral("open"));
    control.registerAction({QStringLiteral("save")});
    control.registerAction({QStringLiteral("open")});
    // Registering open again replaces it, so two actions remain.
    QCOMPARE(control.actions.size(), 2);
    QVERIFY(control.actions.contains(QStringLiteral("save")));
    QCOMPARE(control.actionNames(), (QStringList{QStringLiteral("open"), QStringLiteral("save")}));
}

void TestAppControl::stopClearsThePeersAfterAYield() {
    AppControl control;
    QObject transport;
    QObject client;
    control.transport = &transport;
    control.client = &client;
    QCoro::waitFor(control.start());
    // start leaves the transport set.
    QCOMPARE(control.transport.data(), &transport);

    auto stopping = control.stop();
    // Nothing is cleared before the loop has turned once.
    QCOMPARE(control.client.data(), &client);
    QCoro::waitFor(std::move(stopping));
    QVERIFY(!control.transport);
    QVERIFY(!control.client);
}

void TestAppControl::stopOutlivedByItsControlIsHarmless() {
    auto control = std::make_unique<AppControl>();
    QObject peer;
    control->transport = &peer;
    auto stopping = control->stop();
    control.reset();
    QTest::qWait(20); // the pending resumption must find the control gone
    QVERIFY(stopping.isReady());
}

QTEST_GUILESS_MAIN(TestAppControl)
#include "test_app_control.moc"
