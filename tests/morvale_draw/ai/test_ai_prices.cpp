/*
 * Checks the image price table and dollar formatting. Prices are keyed by model and quality names.
 * The first quality test confirms that aiPrice and estimateAICost agree for one image. The last
 * test checks that formatDollars always prints three decimals.
 */
#include "ai/ai_prices.h"

#include <QTest>

class TestAIPrices : public QObject {
    Q_OBJECT
private slots:
    void priceByModelAndQuality_data();
    void priceByModelAndQuality();
    void estimateUsesTheChosenModelAndQuality();
    void dollarsHaveThreeDecimals_data();
    void dollarsHaveThreeDecimals();
};

// Every name that is not an exact table entry is priced at 0.005, the same as mini at low quality.
// This includes a different model, an unknown quality, other letter case and empty text. QCOMPARE
// on doubles compares fuzzily, so no row depends on exact binary equality.
void TestAIPrices::priceByModelAndQuality_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<double>("price");
    QTest::newRow("mini low") << "gpt-image-1-mini"
                              << "low" << 0.005;
    QTest::newRow("mini medium") << "gpt-image-1-mini"
                                 << "medium" << 0.011;
    QTest::newRow("mini high") << "gpt-image-1-mini"
                               << "high" << 0.036;
    QTest::newRow("standard low") << "gpt-image-1"
                                  << "low" << 0.011;
    QTest::newRow("standard medium") << "gpt-image-1"
                                     << "medium" << 0.042;
    QTest::newRow("standard high") << "gpt-image-1"
                                   << "high" << 0.167;
    QTest::newRow("unknown model") << "dall-e-3"
                                   << "high" << 0.005;
    QTest::newRow("unknown quality") << "gpt-image-1"
                                     << "ultra" << 0.005;
    QTest::newRow("names are exact") << "GPT-IMAGE-1"
                                     << "High" << 0.005;
    QTest::newRow("empty") << ""
                           << "" << 0.005;
}

void TestAIPrices::priceByModelAndQuality() {
    QFETCH(QString, model);
    QFETCH(QString, quality);
    QFETCH(double, price);
    // The estimate for one image must equal the listed price.
    QCOMPARE(aiPrice(model, quality), price);
    QCOMPARE(estimateAICost(model, quality), price);
}

void TestAIPrices::estimateUsesTheChosenModelAndQuality() {
    // The editor starts with the mini model at low quality.
    QCOMPARE(
        formatDollars(estimateAICost(QStringLiteral("gpt-image-1-mini"), QStringLiteral("low"))),
        QStringLiteral("0.005"));
    QCOMPARE(formatDollars(estimateAICost(QStringLiteral("gpt-image-1"), QStringLiteral("high"))),
             QStringLiteral("0.167"));
}

// The sums are built in floating point, so the text depends on rounding to three places. For
// example, 0.005 + 0.011 must print as 0.016, and 0.167 × 12 must print as 2.004.
void TestAIPrices::dollarsHaveThreeDecimals_data() {
    QTest::addColumn<double>("dollars");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.000";
    QTest::newRow("one image") << 0.005 << "0.005";
    QTest::newRow("two images") << 0.005 + 0.011 << "0.016";
    QTest::newRow("many images") << 0.167 * 12 << "2.004";
    QTest::newRow("whole dollars") << 3.0 << "3.000";
}

void TestAIPrices::dollarsHaveThreeDecimals() {
    QFETCH(double, dollars);
    QFETCH(QString, text);
    QCOMPARE(formatDollars(dollars), text);
}

QTEST_MAIN(TestAIPrices)
#include "test_ai_prices.moc"
