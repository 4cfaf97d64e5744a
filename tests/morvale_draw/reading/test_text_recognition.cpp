#include "reading/text_recognition.h"
#include "support/text_pages.h"

#include <QTest>

using text_pages::Kind;

Q_DECLARE_METATYPE(text_pages::Kind)

namespace {

// The share of characters read wrong: edit distance over the drawn length.
double errorRate(const QString& drawn, const QString& read) {
    return double(editDistance(drawn, read)) / std::max<qsizetype>(1, drawn.size());
}

} // namespace

class TestTextRecognition : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsScreenText_data();
    void readsScreenText();
    void regionBoxesAreInPictureCoordinates();
    void spacingKeepsColumnsAndIndentation();
    void stopEndsWithoutText();
    void missingLanguageIsAFailure();
    void englishIsInstalled();
    void editDistanceCounts_data();
    void editDistanceCounts();

private:
    qint64 drawnCharacters_ = 0;
    qint64 wrongCharacters_ = 0;
};

void TestTextRecognition::initTestCase() {
    QVERIFY2(text_pages::fontsInstalled(), "DejaVu and Liberation fonts are needed");
}

void TestTextRecognition::readsScreenText_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("scale");
    for (const auto& [kind, name] : {std::pair{Kind::terminal, "terminal"},
                                     std::pair{Kind::editor, "editor"},
                                     std::pair{Kind::dialog, "dialog"}}) {
        for (const bool dark : {false, true}) {
            for (const double scale : {1.0, 1.25}) {
                QTest::addRow("%s %s %d%%", name, dark ? "dark" : "light", int(scale * 100))
                    << kind << dark << scale;
            }
        }
    }
}

// At least 98 % of the characters right on every page, white space
// included (a terminal's columns, a program's indentation).
void TestTextRecognition::readsScreenText() {
    QFETCH(Kind, kind);
    QFETCH(bool, dark);
    QFETCH(double, scale);
    const text_pages::Page page = text_pages::render(kind, dark, scale);
    const RecognitionResult result = recogniseText(page.image, {}, {});
    QVERIFY(!result.failure);
    QVERIFY(!result.stopped);
    const QString drawn = page.lines.join(QLatin1Char('\n'));
    const QString read = result.text.plainText();
    const double rate = errorRate(drawn, read);
    drawnCharacters_ += drawn.size();
    wrongCharacters_ += editDistance(drawn, read);
    QVERIFY2(rate <= 0.02, qPrintable(QStringLiteral("%1 % wrong; read:\n%2")
                                          .arg(rate * 100, 0, 'f', 2)
                                          .arg(read)));
    QCOMPARE(result.text.lines.size(), std::size_t(page.lines.size()));
    if (QTest::currentDataTag() == QByteArrayLiteral("dialog dark 125%")) {
        qInfo("all pages: %.2f %% of %lld characters wrong", 100.0 * wrongCharacters_ / drawnCharacters_,
              drawnCharacters_);
    }
}

// A region far from the corner: what is read is only what it holds, and
// every box lies on the ink drawn there.
void TestTextRecognition::regionBoxesAreInPictureCoordinates() {
    const text_pages::Page page = text_pages::render(Kind::dialog, false, 1.0);
    const QRect region = page.lineBoxes[2].united(page.lineBoxes[3]).adjusted(-6, -4, 6, 4);
    const RecognitionResult result = recogniseText(page.image, region, {});
    QCOMPARE(result.text.lines.size(), std::size_t(2));
    QCOMPARE(result.text.plainText(), page.lines.mid(2, 2).join(QLatin1Char('\n')));
    for (std::size_t i = 0; i < 2; ++i) {
        const RecognisedLine& line = result.text.lines[i];
        const QRect drawn = page.lineBoxes[2 + i];
        QVERIFY2(drawn.adjusted(-2, -2, 2, 2).contains(line.box),
                 qPrintable(QStringLiteral("line %1 at %2,%3 %4x%5")
                                .arg(i)
                                .arg(line.box.x())
                                .arg(line.box.y())
                                .arg(line.box.width())
                                .arg(line.box.height())));
        QVERIFY(line.box.width() > drawn.width() * 9 / 10);
        for (const RecognisedWord& word : line.words) {
            QVERIFY(line.box.contains(word.box));
        }
    }
}

void TestTextRecognition::spacingKeepsColumnsAndIndentation() {
    const QStringList lines{QStringLiteral("name      size  kind"),
                            QStringLiteral("    indented by four"),
                            QStringLiteral("a.txt     120   text")};
    const text_pages::Page page = text_pages::render(lines, Kind::terminal, false, 1.0);
    const RecognitionResult result = recogniseText(page.image, {}, {});
    QCOMPARE(result.text.plainText(), lines.join(QLatin1Char('\n')));
}

void TestTextRecognition::stopEndsWithoutText() {
    const text_pages::Page page = text_pages::render(Kind::editor, false, 1.0);
    RecognitionRequest request;
    auto stop = std::make_shared<std::atomic<bool>>(true);
    request.stop = stop;
    const RecognitionResult result = recogniseText(page.image, {}, request);
    QVERIFY(result.stopped);
    QVERIFY(result.text.lines.empty());
}

void TestTextRecognition::missingLanguageIsAFailure() {
    const text_pages::Page page = text_pages::render(Kind::dialog, false, 1.0);
    RecognitionRequest request;
    request.languages = {QStringLiteral("xx_not_a_language")};
    const RecognitionResult result = recogniseText(page.image, {}, request);
    QVERIFY(result.failure);
    QVERIFY(result.failure->contains(QStringLiteral("xx_not_a_language")));
}

void TestTextRecognition::englishIsInstalled() {
    const QStringList languages = installedRecognitionLanguages();
    QVERIFY(languages.contains(QStringLiteral("eng")));
    QVERIFY(!languages.contains(QStringLiteral("osd")));
}

void TestTextRecognition::editDistanceCounts_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    QTest::newRow("same") << "kitten" << "kitten" << 0;
    QTest::newRow("classic") << "kitten" << "sitting" << 3;
    QTest::newRow("empty") << "" << "abc" << 3;
    QTest::newRow("dropped spaces") << "a  b" << "a b" << 1;
}

void TestTextRecognition::editDistanceCounts() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    QCOMPARE(editDistance(a, b), distance);
    QCOMPARE(editDistance(b, a), distance);
}

QTEST_MAIN(TestTextRecognition)
#include "test_text_recognition.moc"
