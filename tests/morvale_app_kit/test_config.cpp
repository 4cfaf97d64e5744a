/*
 * Checks the configuration helpers: parseEnv turns env-style lines into a name-to-value map, and
 * home and dir derive the home and configuration folders from HOME and XDG_CONFIG_HOME. readEnv
 * reads ai.env from that folder as a coroutine, and aiKey picks the key from the environment or
 * that file. Each test sets the variables it needs; init first clears XDG_CONFIG_HOME and the key
 * variable and points HOME at a scratch folder, so no test reads a real home. Coroutines are run
 * to completion with QCoro::waitFor.
 */
#include "config.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Settings = QMap<QString, QString>;
using OptionalText = std::optional<QString>;

namespace {

// Sets the variable to the text as UTF-8, or unsets it for nullopt, so rows can tell an empty
// value from an absent one.
void setEnvironment(const char* name, const OptionalText& value) {
    if (value) {
        qputenv(name, value->toUtf8());
    } else {
        qunsetenv(name);
    }
}

// A failed QVERIFY or QCOMPARE here returns only from this helper: the test is marked failed but
// its caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void parseEnv_data();
    void parseEnv();
    void home_data();
    void home();
    void dir_data();
    void dir();
    void readEnv_data();
    void readEnv();
    void readEnvTouchesNothingWithoutADirectory();
    void aiKeyPrefersANonEmptyEnvironment_data();
    void aiKeyPrefersANonEmptyEnvironment();

private:
    // Lives for the whole run; init points HOME at it before every test.
    QTemporaryDir scratch;
};

void TestConfig::init() {
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("OPENAI_API_KEY");
    qputenv("HOME", scratch.path().toUtf8());
}

void TestConfig::cleanupTestCase() {
    qunsetenv("OPENAI_API_KEY");
}

void TestConfig::parseEnv_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Settings>("expected");
    // Settings is a QMap, so expected and actual compare by content regardless of line order.
    const auto one = [](const char* name, const QString& value) {
        return Settings{{QString::fromUtf8(name), value}};
    };
    const QString bom(QChar(0xFEFF));

    QTest::newRow("plain") << QStringList{"A=1"} << one("A", "1");
    // Blank and comment lines, lines without = and lines whose name is empty after trimming all
    // give nothing.
    QTest::newRow("nothing to read")
        << QStringList{"",          "   ",    "\t",      "# comment", "   # indented=comment",
                       "no equals", "=value", "  =value"}
        << Settings{};
    // # starts a comment only as the first non-blank character.
    QTest::newRow("hash later in a line is text") << QStringList{"A=x # y"} << one("A", "x # y");
    QTest::newRow("export with extra blanks") << QStringList{"export    KEY=v"} << one("KEY", "v");
    // export is dropped only when blanks follow it.
    QTest::newRow("export without its blank is part of the name")
        << QStringList{"exportKEY=v"} << one("exportKEY", "v");
    QTest::newRow("blanks around name and value")
        << QStringList{"  NAME  =  value  "} << one("NAME", "value");
    QTest::newRow("further equals belong to the value")
        << QStringList{"A=b=c=="} << one("A", "b=c==");
    QTest::newRow("double quotes") << QStringList{"A=\"x y\""} << one("A", "x y");
    QTest::newRow("single quotes") << QStringList{"A='x y'"} << one("A", "x y");
    // The value is trimmed first and one matching pair of quotes removed after, so blanks inside
    // the quotes stay.
    QTest::newRow("quotes examined after trimming")
        << QStringList{"A=   \" padded \"   "} << one("A", " padded ");
    // Backslashes stay as written; nothing is unescaped.
    QTest::newRow("no escapes inside quotes")
        << QStringList{"A=\"a\\nb\\\"\""} << one("A", "a\\nb\\\"");
    // Removing the quotes leaves an empty value, which is skipped like an empty unquoted one.
    QTest::newRow("two matching quotes make an empty value")
        << QStringList{"A=\"\"", "B=''"} << Settings{};
    QTest::newRow("one quote stays")
        << QStringList{"A=\"", "B='"} << Settings{{"A", "\""}, {"B", "'"}};
    QTest::newRow("mixed quotes stay")
        << QStringList{"A=\"x'", "B='x\""} << Settings{{"A", "\"x'"}, {"B", "'x\""}};
    // Only the outer pair goes: ""x"" becomes "x".
    QTest::newRow("only one pair removed") << QStringList{"A=\"\"x\"\""} << one("A", "\"x\"");
    QTest::newRow("empty value skipped") << QStringList{"A=", "B=   "} << Settings{};
    QTest::newRow("last of a name wins")
        << QStringList{"A=1", "B=2", "A=3"} << Settings{{"A", "3"}, {"B", "2"}};
    // An empty value is skipped before it could override, so A keeps 1.
    QTest::newRow("an empty later value keeps the earlier")
        << QStringList{"A=1", "A="} << one("A", "1");
    QTest::newRow("a bad line does not stop the rest")
        << QStringList{"junk", "=x", "A=1"} << one("A", "1");
    // Unicode blanks and a leading U+FEFF are trimmed like ASCII ones, around the name as well as
    // after the value.
    QTest::newRow("byte-order mark and Unicode blanks trimmed")
        << QStringList{bom + QStringLiteral("A=1\u00A0"), QStringLiteral("\u2003B\u3000=2")}
        << Settings{{"A", "1"}, {"B", "2"}};
    QTest::newRow("non-ASCII value kept")
        << QStringList{"A=\u00e9\U0001F600"} << one("A", QStringLiteral("\u00e9\U0001F600"));
}

void TestConfig::parseEnv() {
    QFETCH(QStringList, lines);
    QFETCH(Settings, expected);
    QCOMPARE(MorvaleConfig::parseEnv(lines), expected);
}

void TestConfig::home_data() {
    QTest::addColumn<OptionalText>("home");
    QTest::addColumn<OptionalText>("expected");
    const auto text = [](const char* value) { return OptionalText(QString::fromUtf8(value)); };
    // home() cuts HOME before the first /Library/Containers/ after its start:
    // /a/Library/Containers/b/... gives /a, while a match at the very start keeps the whole path.
    QTest::newRow("plain") << text("/home/ann") << text("/home/ann");
    QTest::newRow("container below the home")
        << text("/Users/ann/Library/Containers/com.example.app/Data") << text("/Users/ann");
    QTest::newRow("container at the start kept")
        << text("/Library/Containers/x/Data") << text("/Library/Containers/x/Data");
    QTest::newRow("first container wins")
        << text("/a/Library/Containers/b/Library/Containers/c") << text("/a");
    // Empty and unset stay apart: "" gives "", unset gives nullopt.
    QTest::newRow("empty kept") << text("") << text("");
    QTest::newRow("unset") << OptionalText() << OptionalText();
}

void TestConfig::home() {
    QFETCH(OptionalText, home);
    QFETCH(OptionalText, expected);
    setEnvironment("HOME", home);
    QCOMPARE(MorvaleConfig::home(), expected);
}

void TestConfig::dir_data() {
    QTest::addColumn<OptionalText>("xdg");
    QTest::addColumn<OptionalText>("home");
    QTest::addColumn<OptionalText>("expected");
    const auto text = [](const char* value) { return OptionalText(QString::fromUtf8(value)); };
    // A non-empty XDG_CONFIG_HOME gets a slash and the program's folder name appended, even after
    // a trailing slash, as /cfg/ shows.
    QTest::newRow("XDG set") << text("/nowhere/cfg") << text("/home/ann")
                             << text("/nowhere/cfg/morvale");
    QTest::newRow("XDG with a trailing slash")
        << text("/cfg/") << text("/home/ann") << text("/cfg//morvale");
    // An empty XDG_CONFIG_HOME counts as unset: the home plus .config is used.
    QTest::newRow("XDG empty") << text("") << text("/home/ann")
                               << text("/home/ann/.config/morvale");
    // An XDG_CONFIG_HOME inside an app container is passed over for the cut home.
    QTest::newRow("XDG in a container")
        << text("/Users/ann/Library/Containers/app/Data/.config")
        << text("/Users/ann/Library/Containers/app/Data") << text("/Users/ann/.config/morvale");
    QTest::newRow("XDG unset") << OptionalText() << text("/home/ann")
                               << text("/home/ann/.config/morvale");
    QTest::newRow("XDG set, HOME unset") << text("/cfg") << OptionalText() << text("/cfg/morvale");
    QTest::newRow("both unset") << OptionalText() << OptionalText() << OptionalText();
    // An empty HOME still yields a path, rooted at /.
    QTest::newRow("empty HOME") << OptionalText() << text("") << text("/.config/morvale");
}

void TestConfig::dir() {
    QFETCH(OptionalText, xdg);
    QFETCH(OptionalText, home);
    QFETCH(OptionalText, expected);
    setEnvironment("XDG_CONFIG_HOME", xdg);
    setEnvironment("HOME", home);
    QCOMPARE(MorvaleConfig::dir(), expected);
}

void TestConfig::readEnv_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asDirectory");
    QTest::addColumn<Settings>("expected");
    const Settings two{{"OPENAI_API_KEY", "sk-abc"}, {"OTHER", "x"}};
    // \n, \r\n and a lone \r all end lines.
    QTest::newRow("Unix line ends")
        << QByteArray("OPENAI_API_KEY=sk-abc\n# c\nOTHER=x\n") << false << two;
    QTest::newRow("Windows line ends")
        << QByteArray("OPENAI_API_KEY=sk-abc\r\n# c\r\nOTHER=x\r\n") << false << two;
    QTest::newRow("lone carriage returns")
        << QByteArray("OPENAI_API_KEY=sk-abc\r# c\rOTHER=x") << false << two;
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBFOPENAI_API_KEY=sk-abc\nOTHER=x") << false << two;
    QTest::newRow("UTF-8 value") << QByteArray("A=\xC3\xA9\n") << false
                                 << Settings{{"A", QStringLiteral("\u00e9")}};
    // One invalid sequence anywhere gives an empty map, dropping even the valid key line before
    // it.
    QTest::newRow("invalid UTF-8 gives nothing")
        << QByteArray("OPENAI_API_KEY=sk-abc\nB=\xC3(\n") << false << Settings{};
    // A sequence cut short at the very end of the file is no valid UTF-8 either.
    QTest::newRow("UTF-8 cut short at the end")
        << QByteArray("OPENAI_API_KEY=sk-abc\xE2\x82") << false << Settings{};
    QTest::newRow("UTF-8 cut short after the last line")
        << QByteArray("OPENAI_API_KEY=sk-abc\n\xF0\x9F\x98") << false << Settings{};
    QTest::newRow("empty file") << QByteArray() << false << Settings{};
    // A directory where the file should be reads as nothing.
    QTest::newRow("a directory in its place") << QByteArray() << true << Settings{};
}

void TestConfig::readEnv() {
    QFETCH(QByteArray, content);
    QFETCH(bool, asDirectory);
    QFETCH(Settings, expected);
    QTemporaryDir config;
    // ai.env goes in the program's folder under this XDG_CONFIG_HOME, which dir() picks over HOME.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("morvale")));
    const QString path = config.path() + QStringLiteral("/morvale/ai.env");
    if (asDirectory) {
        QVERIFY(QDir().mkpath(path));
    } else {
        writeFile(path, content);
    }
    QCOMPARE(QCoro::waitFor(MorvaleConfig::readEnv()), expected);
}

void TestConfig::readEnvTouchesNothingWithoutADirectory() {
    // With HOME and XDG_CONFIG_HOME both unset there is no folder, so readEnv gives an empty map
    // and aiKey nullopt.
    qunsetenv("HOME");
    QCOMPARE(QCoro::waitFor(MorvaleConfig::readEnv()), Settings{});
    QCOMPARE(QCoro::waitFor(MorvaleConfig::aiKey()), OptionalText());

    // No directory at the configured place: nothing read, nothing created.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCOMPARE(QCoro::waitFor(MorvaleConfig::readEnv()), Settings{});
    // readEnv must not create the program's folder in the empty XDG directory.
    QVERIFY(QDir(config.path()).isEmpty());
}

void TestConfig::aiKeyPrefersANonEmptyEnvironment_data() {
    QTest::addColumn<OptionalText>("environment");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<OptionalText>("expected");
    const auto text = [](const char* value) { return OptionalText(QString::fromUtf8(value)); };
    // A non-empty environment value wins and is used as is, blanks included. An empty or unset one
    // falls through to the file, parsed as parseEnv does with export and quotes, and a different
    // name is not the key.
    QTest::newRow("environment wins")
        << text("sk-env") << QByteArray("OPENAI_API_KEY=sk-file") << text("sk-env");
    QTest::newRow("empty environment falls through")
        << text("") << QByteArray("OPENAI_API_KEY=sk-file") << text("sk-file");
    QTest::newRow("unset environment falls through")
        << OptionalText() << QByteArray("export OPENAI_API_KEY='sk-file'") << text("sk-file");
    QTest::newRow("used unchanged") << text(" sk-env ") << QByteArray() << text(" sk-env ");
    QTest::newRow("other names ignored")
        << OptionalText() << QByteArray("OPENAI_KEY=sk-file") << OptionalText();
    QTest::newRow("nothing anywhere") << OptionalText() << QByteArray() << OptionalText();
}

void TestConfig::aiKeyPrefersANonEmptyEnvironment() {
    QFETCH(OptionalText, environment);
    QFETCH(QByteArray, file);
    QFETCH(OptionalText, expected);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // The file sits under HOME/.config, which dir() uses because init left XDG_CONFIG_HOME unset;
    // an empty QByteArray gives an empty file.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config/morvale")));
    writeFile(home.path() + QStringLiteral("/.config/morvale/ai.env"), file);
    // Set last, after the file exists, and unset for nullopt rows.
    setEnvironment("OPENAI_API_KEY", environment);
    QCOMPARE(QCoro::waitFor(MorvaleConfig::aiKey()), expected);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
