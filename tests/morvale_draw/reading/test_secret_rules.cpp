#include "reading/secret_rules.h"
#include "reading/text_recognition.h"
#include "support/text_pages.h"

#include <QTest>

namespace {

constexpr int characterWidth = 10;
constexpr int lineHeight = 30;

// Text as the recogniser would report it, every character 10 pixels wide,
// words one character apart.
RecognisedText textOf(const QString& text) {
    RecognisedText result;
    int y = 0;
    for (const QString& lineText : text.split(QLatin1Char('\n'))) {
        RecognisedLine line;
        int x = 0;
        for (const QString& word : lineText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            line.words.push_back({word, QRect(x, y, int(word.size()) * characterWidth, 20), 90});
            x += int(word.size() + 1) * characterWidth;
        }
        line.box = line.words.empty() ? QRect() : line.words.front().box.united(line.words.back().box);
        result.lines.push_back(line);
        y += lineHeight;
    }
    return result;
}

} // namespace

class TestSecretRules : public QObject {
    Q_OBJECT
private slots:
    void eachRule_data();
    void eachRule();
    void ruleTurnedOffFindsNothing();
    void privateKeyBlockIsCoveredWhole();
    void earlierRuleWinsAnOverlap();
    void luhn_data();
    void luhn();
    void rulesHaveUniqueIdsAndNames();
    void plantedSecretsOnScreens_data();
    void plantedSecretsOnScreens();
};

void TestSecretRules::eachRule_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("secret");
    auto found = [](const char* tag, const char* line, const char* rule, const char* secret) {
        QTest::newRow(tag) << QString::fromUtf8(line) << QString::fromUtf8(rule)
                           << QString::fromUtf8(secret);
    };
    auto none = [](const char* tag, const char* line) {
        QTest::newRow(tag) << QString::fromUtf8(line) << QString() << QString();
    };
    found("e-mail", "contact: jane.doe@example.org today", "email", "jane.doe@example.org");
    none("e-mail without a domain", "mail jane@localhost now");
    found("AWS key", "aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "aws_key", "AKIAIOSFODNN7EXAMPLE");
    found("AWS key after =", "export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE", "aws_key",
          "AKIAIOSFODNN7EXAMPLE");
    none("AWS key too short", "id AKIA1234ABCD here");
    found("GitHub classic", "token ghp_1234567890abcdefghijABCDEFGHIJ123456", "github_token",
          "ghp_1234567890abcdefghijABCDEFGHIJ123456");
    found("GitHub fine-grained",
          "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "github_token",
          "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
    none("ghp_ too short", "branch ghp_short");
    found("sk- key", "OPENAI_API_KEY=sk-proj-abcdefghijklmnopqrstuvwx1234", "sk_key",
          "sk-proj-abcdefghijklmnopqrstuvwx1234");
    none("sk- too short", "use sk-short here");
    none("sk- inside a word", "task-abcdefghijklmnopqrstuvwxyz1234");
    found("Slack", "SLACK=xoxb-1234567890-abcdefghij", "slack_token", "xoxb-1234567890-abcdefghij");
    found("JWT",
          "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
          "jwt",
          "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U");
    none("JWT-like with two parts", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0");
    found("Bearer", "Authorization: Bearer abcdef123456789", "bearer", "abcdef123456789");
    found("password", "password: hunter2!", "labelled", "hunter2!");
    found("passwd", "passwd=Tr0ub4dor&3", "labelled", "Tr0ub4dor&3");
    found("api_key quoted", "api_key = \"9f8e7d6c5b4a\"", "labelled", "9f8e7d6c5b4a");
    found("secret", "client_secret: q1w2e3r4t5", "labelled", "q1w2e3r4t5");
    none("password already hidden", "Password: ********");
    none("password label alone", "Change password");
    none("label ending its line", "db_password:\ncard on file");
    found("card", "card 4111 1111 1111 1111 exp 12/29", "card", "4111 1111 1111 1111");
    found("card in one run", "visa 4012888888881881", "card", "4012888888881881");
    none("card failing Luhn", "card 4111 1111 1111 1112 exp");
    found("IPv4", "server 192.168.1.20 port 22", "ipv4", "192.168.1.20");
    none("IPv4 out of range", "host 256.1.1.1 down");
    none("version number", "version 1.2.3 released");
    found("IPv6", "addr fe80::1ff:fe23:4567:890a scope", "ipv6", "fe80::1ff:fe23:4567:890a");
    found("IPv6 full", "2001:0db8:85a3:0000:0000:8a2e:0370:7334", "ipv6",
          "2001:0db8:85a3:0000:0000:8a2e:0370:7334");
    none("clock time", "at 09:41:00 today");
    none("C++ scope", "std::vector<int> values;");
    found("phone international", "call +44 20 7946 0958 now", "phone", "+44 20 7946 0958");
    found("phone national", "phone (555) 123-4567", "phone", "(555) 123-4567");
    none("date", "on 2026-03-12 at noon");
    none("small numbers", "total 1824 blocks 4096");
}

// Each rule finds its secret and covers exactly its characters (and a
// little around them), never the label before it.
void TestSecretRules::eachRule() {
    QFETCH(QString, line);
    QFETCH(QString, rule);
    QFETCH(QString, secret);
    const std::vector<SecretFinding> findings = findSecrets(textOf(line));
    if (rule.isEmpty()) {
        QVERIFY2(findings.empty(), qPrintable(findings.empty() ? QString() : findings[0].ruleId +
                                                                                   QStringLiteral(": ") +
                                                                                   findings[0].text));
        return;
    }
    QCOMPARE(findings.size(), std::size_t(1));
    QCOMPARE(findings[0].ruleId, rule);
    QCOMPARE(findings[0].text, secret);
    const int first = int(line.indexOf(secret));
    const QRect ink(first * characterWidth, 0, int(secret.size()) * characterWidth, 20);
    QVERIFY(findings[0].box.contains(ink));
    // At most a character more on either side.
    QVERIFY(findings[0].box.left() >= ink.left() - characterWidth - 2);
    QVERIFY(findings[0].box.right() <= ink.right() + characterWidth + 2);
}

void TestSecretRules::ruleTurnedOffFindsNothing() {
    const RecognisedText text = textOf(QStringLiteral("jane@example.org 10.0.0.1"));
    QCOMPARE(findSecrets(text).size(), std::size_t(2));
    const std::vector<SecretFinding> left = findSecrets(text, {QStringLiteral("email")});
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left[0].ruleId, QStringLiteral("ipv4"));
}

void TestSecretRules::privateKeyBlockIsCoveredWhole() {
    const RecognisedText text = textOf(QStringLiteral("$ cat id_rsa\n"
                                                      "-----BEGIN OPENSSH PRIVATE KEY-----\n"
                                                      "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
                                                      "QyNTUxOQAAACDmZ2Vk1x\n"
                                                      "-----END OPENSSH PRIVATE KEY-----\n"
                                                      "$ ls"));
    const std::vector<SecretFinding> findings = findSecrets(text);
    QCOMPARE(findings.size(), std::size_t(1));
    QCOMPARE(findings[0].ruleId, QStringLiteral("private_key"));
    for (std::size_t line = 1; line <= 4; ++line) {
        QVERIFY(findings[0].box.contains(text.lines[line].box));
    }
    QVERIFY(!findings[0].box.intersects(text.lines[0].box));
    QVERIFY(!findings[0].box.intersects(text.lines[5].box));
    // Cut off by the region before its end: covered to the end.
    const std::vector<SecretFinding> cut = findSecrets(
        textOf(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA")));
    QCOMPARE(cut.size(), std::size_t(1));
    QVERIFY(cut[0].text.endsWith(QStringLiteral("MIIEowIBAAKCAQEA")));
}

void TestSecretRules::earlierRuleWinsAnOverlap() {
    // A card number's first groups also look like a phone number.
    const std::vector<SecretFinding> findings =
        findSecrets(textOf(QStringLiteral("pay 5555 5555 5555 4444 now")));
    QCOMPARE(findings.size(), std::size_t(1));
    QCOMPARE(findings[0].ruleId, QStringLiteral("card"));
}

void TestSecretRules::luhn_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    QTest::newRow("visa test") << "4111111111111111" << true;
    QTest::newRow("mastercard test") << "5555 5555 5555 4444" << true;
    QTest::newRow("amex test") << "3782-822463-10005" << true;
    QTest::newRow("one digit off") << "4111111111111112" << false;
    QTest::newRow("no digits") << "abc" << false;
}

void TestSecretRules::luhn() {
    QFETCH(QString, number);
    QFETCH(bool, valid);
    QCOMPARE(passesLuhn(number), valid);
}

void TestSecretRules::rulesHaveUniqueIdsAndNames() {
    QSet<QString> ids;
    QSet<QString> names;
    for (const SecretRule& rule : secretRules()) {
        QVERIFY2(rule.pattern.isValid(), qPrintable(rule.id + rule.pattern.errorString()));
        ids.insert(rule.id);
        names.insert(rule.name);
    }
    QCOMPARE(ids.size(), qsizetype(secretRules().size()));
    QCOMPARE(names.size(), qsizetype(secretRules().size()));
    QVERIFY(secretRules().size() >= 12);
}

void TestSecretRules::plantedSecretsOnScreens_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("scale");
    for (const bool dark : {false, true}) {
        for (const double scale : {1.0, 1.25}) {
            QTest::addRow("%s %d%%", dark ? "dark" : "light", int(scale * 100)) << dark << scale;
        }
    }
}

// Screens of a terminal with secrets among ordinary output: every planted
// secret is found on its own line, and at most one proposal is for
// something else.
void TestSecretRules::plantedSecretsOnScreens() {
    QFETCH(bool, dark);
    QFETCH(double, scale);
    // The line each secret is drawn on, and the rule that must find it.
    const std::vector<std::pair<QString, QString>> planted{
        {QStringLiteral("$ git config user.email jane.doe@example.org"), QStringLiteral("email")},
        {QStringLiteral("export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE"), QStringLiteral("aws_key")},
        {QStringLiteral("GH_TOKEN=ghp_R8x2LmQ7vK4nZ1pT9wY3bC6dF0gH5jS2aE7u"),
         QStringLiteral("github_token")},
        {QStringLiteral("OPENAI_API_KEY=sk-proj-Xb7Kq2Lm9Np4Rs6Tv8Wy0Za3"), QStringLiteral("sk_key")},
        {QStringLiteral("SLACK_BOT=xoxb-2048-1234567890-QwErTyUiOp"), QStringLiteral("slack_token")},
        {QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJqYW5lIn0.Qm9zc0Jvc3NCb3Nz"),
         QStringLiteral("jwt")},
        {QStringLiteral("curl -H \"Authorization: Bearer Zk29fQ8mWx3pL7rT\""),
         QStringLiteral("bearer")},
        {QStringLiteral("db_password: Winter2026!Blue"), QStringLiteral("labelled")},
        {QStringLiteral("card on file: 4111 1111 1111 1111"), QStringLiteral("card")},
        {QStringLiteral("ssh admin@10.20.30.40 -p 2222"), QStringLiteral("ipv4")},
        {QStringLiteral("inet6 fe80::a00:27ff:fe4e:66a1/64"), QStringLiteral("ipv6")},
        {QStringLiteral("support line: +44 20 7946 0958"), QStringLiteral("phone")},
    };
    QStringList lines{QStringLiteral("user@host:~$ cat notes.txt"),
                      QStringLiteral("drwxr-xr-x  7 user user   4096 Mar 12 09:41 ."),
                      QStringLiteral("[ 42%] Building CXX object render/painter.cpp.o")};
    for (const auto& [line, rule] : planted) {
        lines << line;
    }
    lines << QStringLiteral("version 3.11.4 released 2026-03-12") << QStringLiteral("user@host:~$");
    const text_pages::Page page = text_pages::render(lines, text_pages::Kind::terminal, dark, scale);
    const RecognitionResult read = recogniseText(page.image, {}, {});
    QVERIFY(!read.failure);
    std::vector<SecretFinding> findings = findSecrets(read.text);
    for (std::size_t index = 0; index < planted.size(); ++index) {
        const QRect line = page.lineBoxes[std::size_t(index) + 3];
        const auto hit = std::find_if(findings.begin(), findings.end(), [&](const SecretFinding& f) {
            return f.ruleId == planted[index].second && f.box.intersects(line);
        });
        QVERIFY2(hit != findings.end(),
                 qPrintable(planted[index].second + QStringLiteral(" not found; read:\n") +
                            read.text.plainText()));
        findings.erase(hit);
    }
    QStringList others;
    for (const SecretFinding& finding : findings) {
        others << finding.ruleId + QStringLiteral(": ") + finding.text;
    }
    QVERIFY2(findings.size() <= 1, qPrintable(others.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestSecretRules)
#include "test_secret_rules.moc"
