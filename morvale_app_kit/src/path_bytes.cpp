#include "path_bytes.h"

namespace {

// Only bytes 0x80..0xFF ever fail decoding, because sequenceLength accepts every byte below 0x80,
// so the units used are U+DC80..U+DCFF.
constexpr char16_t keptBase = 0xDC00;

// The length of the valid UTF-8 sequence starting at `at`, or 0.
int sequenceLength(const unsigned char* text, qsizetype at, qsizetype size) {
    const unsigned char lead = text[at];
    int length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is rejected, so its bytes are kept one by one; a
    // trailing E2 82 becomes U+DCE2 U+DC82.
    if (size - at < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char next = text[at + i];
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits; E2 82 AC gives ((0x2 << 6 | 0x2) << 6) | 0x2C =
        // 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no valid UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

QString pathFromBytes(const QByteArray& bytes) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString path;
    path.reserve(size);
    qsizetype at = 0;
    while (at < size) {
        const int length = sequenceLength(text, at, size);
        if (length == 0) {
            // Only the failing byte is kept, and decoding resumes at the very next byte, so one
            // bad lead byte does not swallow the valid text that follows it.
            path.append(QChar(char16_t(keptBase + text[at])));
            ++at;
            continue;
        }
        path.append(QString::fromUtf8(bytes.constData() + at, length));
        at += length;
    }
    return path;
}

QByteArray pathToBytes(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    // Ordinary text between kept bytes is encoded as UTF-8 in one piece, so surrogate pairs inside
    // a run stay together.
    const auto flush = [&](qsizetype end) {
        if (end > runStart) {
            bytes.append(QStringView(path).mid(runStart, end - runStart).toUtf8());
        }
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A unit in the kept range that directly follows a high surrogate is the second half of a
        // real pair, not a kept byte, and goes out with its UTF-8 run.
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode()) &&
                               QChar::isLowSurrogate(unit);
        if (unit >= keptBase + 0x80 && unit <= keptBase + 0xFF && !pairedLow) {
            flush(i);
            bytes.append(char(unit - keptBase));
            runStart = i + 1;
        }
    }
    flush(path.size());
    return bytes;
}

bool pathHasKeptBytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode());
        if (unit >= keptBase + 0x80 && unit <= keptBase + 0xFF && !pairedLow) {
            return true;
        }
    }
    return false;
}

QString pathForBus(const QString& path) {
    if (!pathHasKeptBytes(path)) {
        return path;
    }
    // Only "/" is left unencoded besides the unreserved characters, so the URL is plain ASCII and
    // every non-ASCII byte crosses as %XX.
    return QStringLiteral("file://") +
           QString::fromLatin1(pathToBytes(path).toPercentEncoding(QByteArrayLiteral("/")));
}

QString pathFromBus(const QString& text) {
    if (!text.startsWith(QLatin1String("file://"))) {
        return text;
    }
    return pathFromBytes(QByteArray::fromPercentEncoding(text.mid(7).toLatin1()));
}
