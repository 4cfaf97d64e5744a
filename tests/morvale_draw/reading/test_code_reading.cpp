#include "reading/code_reading.h"

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A QR code as Debian's qrencode draws it: a real child process writing a
// PNG, read back with Qt's decoder.
QImage qrencode(const QString& text, int moduleSize) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("code.png"));
    QProcess process;
    process.start(QStringLiteral("qrencode"),
                  {QStringLiteral("-s"), QString::number(moduleSize), QStringLiteral("-m"),
                   QStringLiteral("2"), QStringLiteral("-o"), path, text});
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        return {};
    }
    return QImage(path);
}

// A barcode from ZXing's own writer, `height` pixels high.
QImage barcode(ZXing::BarcodeFormat format, const std::string& text) {
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(format).encode(text, 300, 80);
    QImage image(matrix.width() + 40, matrix.height() + 40, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y)) {
                image.setPixel(x + 20, y + 20, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

// The code placed in a screenshot-like picture at `at`, with text around
// it; `dark` inverts the code (light modules on a dark ground).
QImage screenWith(const QImage& code, QPoint at, bool dark) {
    QImage screen(900, 600, QImage::Format_RGB888);
    screen.fill(dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&screen);
    painter.setPen(dark ? Qt::white : Qt::black);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    painter.drawText(20, 30, QStringLiteral("Scan to pair your phone"));
    QImage shown = code.convertToFormat(QImage::Format_RGB888);
    if (dark) {
        shown.invertPixels();
    }
    painter.drawImage(at, shown);
    return screen;
}

} // namespace

Q_DECLARE_METATYPE(ZXing::BarcodeFormat)

class TestCodeReading : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void qrCodesFromQrencode_data();
    void qrCodesFromQrencode();
    void regionLimitsTheSearch();
    void barcodes_data();
    void barcodes();
    void nothingInPlainText();
    void webAddress_data();
    void webAddress();
};

void TestCodeReading::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty(),
             "qrencode is needed (apt install qrencode)");
}

void TestCodeReading::qrCodesFromQrencode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("moduleSize");
    QTest::addColumn<bool>("dark");
    QTest::newRow("web address") << "https://example.org/pair?code=7F3K" << 4 << false;
    QTest::newRow("small modules") << "https://example.org/a" << 2 << false;
    QTest::newRow("dark theme") << "WIFI:S:Home;T:WPA;P:correct horse;;" << 3 << true;
    QTest::newRow("unicode") << QStringLiteral("Grüße aus Köln — 東京") << 4 << false;
}

void TestCodeReading::qrCodesFromQrencode() {
    QFETCH(QString, text);
    QFETCH(int, moduleSize);
    QFETCH(bool, dark);
    const QImage code = qrencode(text, moduleSize);
    QVERIFY(!code.isNull());
    const QPoint at(430, 170);
    const std::vector<ReadCode> codes = readCodes(screenWith(code, at, dark));
    QCOMPARE(codes.size(), std::size_t(1));
    QCOMPARE(codes[0].text, text);
    QCOMPARE(codes[0].format, QStringLiteral("QRCode"));
    QVERIFY(QRect(at, code.size()).contains(codes[0].box));
    QVERIFY(codes[0].box.width() > code.width() / 2);
}

void TestCodeReading::regionLimitsTheSearch() {
    const QImage code = qrencode(QStringLiteral("left"), 3);
    QImage screen = screenWith(code, QPoint(40, 100), false);
    QPainter(&screen).drawImage(QPoint(600, 100), qrencode(QStringLiteral("right"), 3));
    QCOMPARE(readCodes(screen).size(), std::size_t(2));
    const std::vector<ReadCode> right = readCodes(screen, QRect(500, 50, 400, 400));
    QCOMPARE(right.size(), std::size_t(1));
    QCOMPARE(right[0].text, QStringLiteral("right"));
    // Boxes stay in the picture's pixels, not the region's.
    QVERIFY(right[0].box.left() >= 600);
}

void TestCodeReading::barcodes_data() {
    QTest::addColumn<ZXing::BarcodeFormat>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("Code 128") << ZXing::BarcodeFormat::Code128 << "PARCEL-0042-XY" << "Code128";
    QTest::newRow("EAN-13") << ZXing::BarcodeFormat::EAN13 << "4006381333931" << "EAN-13";
}

void TestCodeReading::barcodes() {
    QFETCH(ZXing::BarcodeFormat, format);
    QFETCH(QString, text);
    QFETCH(QString, name);
    const QImage code = barcode(format, text.toStdString());
    const std::vector<ReadCode> codes = readCodes(screenWith(code, QPoint(200, 200), false));
    QCOMPARE(codes.size(), std::size_t(1));
    QCOMPARE(codes[0].text, text);
    QCOMPARE(codes[0].format, name);
}

void TestCodeReading::nothingInPlainText() {
    QVERIFY(readCodes(screenWith(QImage(), QPoint(), false)).empty());
    QVERIFY(readCodes(QImage(10, 10, QImage::Format_RGB888), QRect(50, 50, 10, 10)).empty());
}

void TestCodeReading::webAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://example.org/pair?code=7F3K" << true;
    QTest::newRow("http with spaces around") << "  http://example.org  " << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("custom scheme") << "otpauth://totp/me?secret=ABC" << false;
    QTest::newRow("plain text") << "WIFI:S:Home;T:WPA;P:x;;" << false;
    QTest::newRow("two lines") << "https://a.example\nhttps://b.example" << false;
}

void TestCodeReading::webAddress() {
    QFETCH(QString, text);
    QFETCH(bool, opens);
    QCOMPARE(webAddressIn(text).has_value(), opens);
}

QTEST_MAIN(TestCodeReading)
#include "test_code_reading.moc"
