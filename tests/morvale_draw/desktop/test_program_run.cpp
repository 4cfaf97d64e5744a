// What an outside program started by the editor is given.
#include "desktop/program_run.h"

#include <QCoroTask>
#include <QObject>
#include <QTest>

class TestProgramRun : public QObject {
    Q_OBJECT
private slots:
    void childEnvironmentLeavesOutTheServiceSettings_data();
    void childEnvironmentLeavesOutTheServiceSettings();
};

// Only the exact service variable names are withheld. A longer name that merely contains one, or
// an unrelated variable, still reaches the child.
void TestProgramRun::childEnvironmentLeavesOutTheServiceSettings_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("reachesTheChild");
    QTest::newRow("key") << QByteArray("OPENAI_API_KEY") << false;
    QTest::newRow("base address") << QByteArray("OPENAI_BASE_URL") << false;
    QTest::newRow("organisation") << QByteArray("OPENAI_ORG_ID") << false;
    QTest::newRow("an unrelated variable") << QByteArray("MORVALE_TEST_MARK") << true;
    QTest::newRow("a name that only contains it") << QByteArray("NOT_OPENAI_API_KEY") << true;
}

// A real child (env) prints the environment it was started with.
void TestProgramRun::childEnvironmentLeavesOutTheServiceSettings() {
    QFETCH(QByteArray, name);
    QFETCH(bool, reachesTheChild);
    // The value is distinct for each row, so finding it anywhere in the child's output can only
    // mean that this row's variable got through.
    const QByteArray value = "sk-test-" + name.toLower();
    qputenv(name.constData(), value);

    QObject owner;
    ProgramRun run;
    run.program = QStringLiteral("env");
    // waitFor blocks until the coroutine finishes. owner only has to live for that span.
    const ProgramResult result = QCoro::waitFor(runProgram(run, QPointer<QObject>(&owner)));
    // Unset at once, so later rows and tests do not inherit the variable.
    qunsetenv(name.constData());

    QVERIFY(result.succeeded());
    const QList<QByteArray> lines = result.output.split('\n');
    // The PATH line shows that the child got the parent's environment, not an empty one. Without
    // it, the absence checks below would pass trivially.
    QVERIFY(lines.contains("PATH=" + qgetenv("PATH")));
    QCOMPARE(lines.contains(name + '=' + value), reachesTheChild);
    // Searching the whole output also catches the value turning up under some other name.
    QCOMPARE(result.output.contains(value), reachesTheChild);
}

QTEST_GUILESS_MAIN(TestProgramRun)
#include "test_program_run.moc"
