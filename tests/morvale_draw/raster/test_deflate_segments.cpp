/*
 * Tests SegmentEncoder, which compresses a buffer into a raw deflate segment that leaves the
 * stream open. Segments can be joined and closed with SegmentEncoder::streamEnd. Each test
 * compresses generated data and inflates it with zlib in raw mode to check the round trip, whether
 * the final block was seen, and the compression ratio. The inputs are seeded noise,
 * screenshot-like rows and a byte distribution with Fibonacci frequencies.
 */
#include "raster/deflate_segments.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Allocates the worst-case size from bound, then shrinks the buffer to the length compress
// reports.
Bytes compress(const Bytes& data) {
    SegmentEncoder encoder;
    Bytes out(SegmentEncoder::bound(data.size()));
    out.resize(encoder.compress(data.data(), data.size(), out.data()));
    return out;
}

// Raw inflate with zlib; `finished` tells whether the final block was seen.
Bytes inflateRaw(const Bytes& stream, std::size_t expected, bool* finished) {
    z_stream z{};
    // Window bits of -15 select raw deflate, with no zlib header or checksum and a 32 KiB window.
    inflateInit2(&z, -15);
    // The 16 spare bytes let output longer than expected show up as a mismatch rather than being
    // cut off at the expected size.
    Bytes out(expected + 16);
    z.next_in = const_cast<Bytes::value_type*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // One call inflates everything. Z_STREAM_END comes back only if a final block was read.
    const int result = inflate(&z, Z_SYNC_FLUSH);
    *finished = result == Z_STREAM_END;
    const bool consumed = z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    // A segment without a final block leaves inflate waiting for more input, which it reports as
    // Z_OK or Z_BUF_ERROR. Any other result, or input left unread, returns an empty vector.
    return consumed && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR)
               ? out
               : Bytes{};
}

Bytes noise(std::size_t n, quint32 seed) {
    QRandomGenerator random(seed);
    Bytes data(n);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(random.bounded(256));
    }
    return data;
}

// Rows of pixels with flat runs, rows repeating the one above and a few
// noisy pixels, as in a screenshot.
Bytes screenRows(int width, int rows, int pixelBytes) {
    // The fixed seed makes the rows the same on every call. Every third row copies the one above.
    // About one pixel in 20 is random, and the flat colour steps every 16 pixels: x = 35 gives 2 *
    // 30 + c.
    QRandomGenerator random(4);
    Bytes data;
    Bytes previous;
    for (int y = 0; y < rows; ++y) {
        Bytes row;
        if (y % 3 == 2) {
            row = previous;
        } else {
            for (int x = 0; x < width; ++x) {
                const bool spot = random.bounded(20) == 0;
                for (int c = 0; c < pixelBytes; ++c) {
                    // The flat value is truncated to 8 bits, so it wraps from x = 144 on.
                    row.push_back(spot ? std::uint8_t(random.bounded(256))
                                       : std::uint8_t(x / 16 * 30 + c));
                }
            }
        }
        data.insert(data.end(), row.begin(), row.end());
        previous = row;
    }
    return data;
}

// Byte k appears Fibonacci(k) times, scattered: an optimal code for that
// would need codes longer than deflate's 15 bits.
Bytes skewed() {
    Bytes data;
    std::uint32_t a = 1, b = 1;
    // The counts run 1, 1, 2, 3, 5 and so on for 24 distinct byte values, 121392 bytes in all.
    for (int k = 0; k < 24; ++k) {
        data.insert(data.end(), a, static_cast<std::uint8_t>(k * 7 + 1));
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    QRandomGenerator random(8);
    // Shuffling breaks up the runs, so matches cannot hide the skewed frequencies from the literal
    // code.
    std::shuffle(data.begin(), data.end(), random);
    return data;
}

} // namespace

class TestDeflateSegments : public QObject {
    Q_OBJECT
private slots:
    void segmentsInflate_data();
    void segmentsInflate();
    void joinedSegmentsFormOneStream();
    void screenRowsCompressWell();
};

void TestDeflateSegments::segmentsInflate_data() {
    QTest::addColumn<QByteArray>("data");
    // Turns a byte vector into a QByteArray for the data column.
    auto bytes = [](const Bytes& b) {
        return QByteArray(reinterpret_cast<const char*>(b.data()),
                          static_cast<qsizetype>(b.size()));
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("three equal bytes") << QByteArray("aaa");
    QTest::newRow("zeros") << QByteArray(100000, '\0');
    QTest::newRow("noise") << bytes(noise(70000, 1));
    QTest::newRow("screen rgba") << bytes(screenRows(300, 40, 4));
    QTest::newRow("screen rgb") << bytes(screenRows(301, 40, 3));
    // Each 36000-byte row is longer than the 32768-byte window, so the copy of a row lies beyond
    // deflate's reach.
    QTest::newRow("rows wider than the window") << bytes(screenRows(9000, 4, 4));
    QTest::newRow("codes longer than 15 bits") << bytes(skewed());
}

void TestDeflateSegments::segmentsInflate() {
    QFETCH(QByteArray, data);
    const Bytes input(data.begin(), data.end());
    const Bytes stream = compress(input);
    // The output must fit within the size that bound promises.
    QVERIFY(stream.size() <= SegmentEncoder::bound(input.size()));
    bool finished = true;
    QCOMPARE(inflateRaw(stream, input.size(), &finished), input);
    QVERIFY(!finished); // a segment never ends the stream
}

void TestDeflateSegments::joinedSegmentsFormOneStream() {
    const Bytes first = screenRows(200, 10, 4);
    const Bytes second = noise(5000, 2);
    Bytes stream = compress(first);
    const Bytes tail = compress(second);
    stream.insert(stream.end(), tail.begin(), tail.end());
    // Appending streamEnd after the joined segments closes the stream, so inflate must report
    // Z_STREAM_END.
    stream.insert(stream.end(), std::begin(SegmentEncoder::streamEnd),
                  std::end(SegmentEncoder::streamEnd));
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    bool finished = false;
    QCOMPARE(inflateRaw(stream, expected.size(), &finished), expected);
    QVERIFY(finished);
}

void TestDeflateSegments::screenRowsCompressWell() {
    const Bytes rows = screenRows(1000, 60, 4);
    const Bytes stream = compress(rows);
    // Screen rows must shrink to under a quarter of their size. The failure message prints the
    // actual stream size.
    QVERIFY2(stream.size() * 4 < rows.size(), qPrintable(QString::number(stream.size())));
}

QTEST_GUILESS_MAIN(TestDeflateSegments)
#include "test_deflate_segments.moc"
