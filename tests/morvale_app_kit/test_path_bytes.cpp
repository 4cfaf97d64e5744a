/*
 * Checks that pathFromBytes and pathToBytes carry any file-name bytes into a QString and back
 * unchanged, and that pathHasKeptBytes is true exactly for the inputs that are not valid UTF-8.
 * For valid UTF-8 the QString must equal Qt's own decoding, while for the other rows the test
 * shows that QFile's encodeName and decodeName lose bytes. pathForBus and pathFromBus must also
 * round-trip every such path.
 */
#include "path_bytes.h"

#include <QFile>
#include <QTest>

class TestPathBytes : public QObject {
    Q_OBJECT
private slots:
    void bytesComeBackExactly_data();
    void bytesComeBackExactly();
    void busFormCarriesTheBytes();
};

void TestPathBytes::bytesComeBackExactly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text"); // valid UTF-8, held as the same text Qt reads
    QTest::newRow("ascii") << QByteArray("/tmp/shot.png") << true;
    QTest::newRow("utf-8") << QByteArray("/tmp/Größe ✓.png") << true;
    // U+1F4A9: its low surrogate (DCA9) lies where kept bytes do.
    QTest::newRow("astral") << QByteArray("/tmp/\xF0\x9F\x92\xA9.png") << true;
    QTest::newRow("latin-1 byte") << QByteArray("/tmp/caf\xE9.png") << false;
    QTest::newRow("0xff and 0xfe") << QByteArray("/tmp/pic-\xFF\xFE.png") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("/tmp/a\xE2\x82") << false;
    QTest::newRow("overlong slash") << QByteArray("/tmp/\xC0\xAF.png") << false;
    QTest::newRow("encoded surrogate") << QByteArray("/tmp/\xED\xB2\x80.png") << false;
    QTest::newRow("past unicode") << QByteArray("/tmp/\xF4\x90\x80\x80") << false;
    // The stray byte follows a four-byte character directly, so mapping back must keep it apart
    // from that character's surrogate pair.
    QTest::newRow("kept byte after an astral character")
        << QByteArray("/\xF0\x9F\x92\xA9\xA9") << false;
}

void TestPathBytes::bytesComeBackExactly() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    const QString path = pathFromBytes(bytes);
    // Exact equality for every row, including the truncated, overlong and out-of-range sequences.
    QCOMPARE(pathToBytes(path), bytes);
    QCOMPARE(pathHasKeptBytes(path), !text);
    if (text) {
        QCOMPARE(path, QString::fromUtf8(bytes));
    } else {
        // What Qt's own conversion loses.
        QVERIFY(QFile::encodeName(QFile::decodeName(bytes)) != bytes);
    }
    // The bus form must round-trip both plain text paths and paths with kept bytes.
    QCOMPARE(pathFromBus(pathForBus(path)), path);
}

void TestPathBytes::busFormCarriesTheBytes() {
    const QString path = pathFromBytes(QByteArray("/tmp/a b%\xFF.png"));
    const QString bus = pathForBus(path);
    // A path with kept bytes goes out as a file URL: the space and the percent sign are escaped as
    // %20 and %25, and the kept byte as %FF.
    QCOMPARE(bus, QStringLiteral("file:///tmp/a%20b%25%FF.png"));
    QCOMPARE(pathToBytes(pathFromBus(bus)), QByteArray("/tmp/a b%\xFF.png"));
    // A path that is only text passes through as it is, not as a URL.
    QCOMPARE(pathForBus(QStringLiteral("/tmp/plain.png")), QStringLiteral("/tmp/plain.png"));
}

QTEST_APPLESS_MAIN(TestPathBytes)
#include "test_path_bytes.moc"
