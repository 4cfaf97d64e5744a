#include "reading/text_recognition.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <limits>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace {

// Where Debian's tesseract-ocr-* packages put their models; TESSDATA_PREFIX
// names another folder.
QString dataFolder() {
    const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        return QString::fromLocal8Bit(prefix);
    }
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata",
                               "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata"}) {
        if (QFileInfo(QString::fromLatin1(folder)).isDir()) {
            return QString::fromLatin1(folder);
        }
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

// Polarity is judged in squares this large: small enough that a dark
// terminal beside a light dialog are judged apart, large enough that the
// background outweighs the ink in most of them.
constexpr int polarityTile = 48;

// Turns light-on-dark squares into dark-on-light, in place. A square's
// background is its median brightness, since ink covers the lesser part;
// where a large bold letter fills most of a square that is wrong, so a dark
// square is turned only when the median of its own and its eight
// neighbours' medians is dark too.
void fixPolarity(QImage& grey) {
    const int width = grey.width();
    const int height = grey.height();
    const int columns = (width + polarityTile - 1) / polarityTile;
    const int rows = (height + polarityTile - 1) / polarityTile;
    std::vector<int> medians(std::size_t(columns) * rows);
    for (int row = 0; row < rows; ++row) {
        const int top = row * polarityTile;
        const int bottom = std::min(height, top + polarityTile);
        for (int column = 0; column < columns; ++column) {
            const int left = column * polarityTile;
            const int right = std::min(width, left + polarityTile);
            std::array<int, 256> histogram{};
            for (int y = top; y < bottom; ++y) {
                const uchar* line = grey.constScanLine(y);
                for (int x = left; x < right; ++x) {
                    ++histogram[line[x]];
                }
            }
            const int half = (bottom - top) * (right - left) / 2;
            int seen = 0;
            int median = 0;
            while (median < 255 && seen + histogram[median] <= half) {
                seen += histogram[median];
                ++median;
            }
            medians[std::size_t(row) * columns + column] = median;
        }
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            std::array<int, 9> around{};
            int count = 0;
            for (int r = std::max(0, row - 1); r <= std::min(rows - 1, row + 1); ++r) {
                for (int c = std::max(0, column - 1); c <= std::min(columns - 1, column + 1); ++c) {
                    around[std::size_t(count++)] = medians[std::size_t(r) * columns + c];
                }
            }
            std::nth_element(around.begin(), around.begin() + count / 2, around.begin() + count);
            if (medians[std::size_t(row) * columns + column] >= 128 ||
                around[std::size_t(count / 2)] >= 128) {
                continue;
            }
            const int top = row * polarityTile;
            const int left = column * polarityTile;
            for (int y = top; y < std::min(height, top + polarityTile); ++y) {
                uchar* line = grey.scanLine(y);
                for (int x = left; x < std::min(width, left + polarityTile); ++x) {
                    line[x] = uchar(255 - line[x]);
                }
            }
        }
    }
}

void measureSpacing(std::vector<RecognisedLine>& lines, std::size_t begin, std::size_t end,
                    bool pageFixedWidth);
std::optional<bool> fixedWidthFont(const std::vector<RecognisedLine>& lines, std::size_t begin,
                                   std::size_t end, std::size_t enough);

// Tesseract spreads parts of its work over OpenMP teams of a size of its
// own choosing. On a machine whose cores are busy with other work this made
// recognition three to ten times slower than one thread (measured on pages
// of screen text), so OpenMP regions run on the calling thread alone. Its
// runtime comes in with Tesseract (looked up at run time: a build without
// it has none), and Tesseract is its only user here.
void useOneOpenMpThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels) {
        setLevels(0);
    }
}

bool stopRequested(void* flag, int) {
    return flag && static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

QRect boxOf(tesseract::ResultIterator& it, tesseract::PageIteratorLevel level, int scale,
            QPoint origin) {
    int left = 0, top = 0, right = 0, bottom = 0;
    it.BoundingBox(level, &left, &top, &right, &bottom);
    // Outward to whole picture pixels: a box drawn from it covers the ink.
    const int l = left / scale;
    const int t = top / scale;
    const int r = (right + scale - 1) / scale;
    const int b = (bottom + scale - 1) / scale;
    return QRect(QPoint(l, t) + origin, QPoint(r - 1, b - 1) + origin);
}

QString languageString(const QStringList& languages) {
    return languages.isEmpty() ? QStringLiteral("eng") : languages.join(QLatin1Char('+'));
}

// An engine with the models of `languages` loaded, or null when they are
// not installed. Loading the models takes 80 to 150 ms, as long as reading
// a small region, so each worker thread keeps its engine for the next read
// with the same languages.
tesseract::TessBaseAPI* engineFor(const QByteArray& languages) {
    struct KeptEngine {
        tesseract::TessBaseAPI api;
        QByteArray languages;
        bool loaded = false;
    };
    thread_local KeptEngine kept;
    if (!kept.loaded || kept.languages != languages) {
        kept.api.End();
        const QByteArray data = QFile::encodeName(dataFolder());
        kept.loaded =
            kept.api.Init(data.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) == 0;
        kept.languages = languages;
    }
    return kept.loaded ? &kept.api : nullptr;
}

// One recognition of a prepared picture; lines in its reading order.
RecognitionResult recognisePrepared(const QImage& prepared, int scale, QPoint origin,
                                    const RecognitionRequest& request) {
    RecognitionResult result;
    useOneOpenMpThread();
    const QByteArray languages = languageString(request.languages).toUtf8();
    tesseract::TessBaseAPI* engine = engineFor(languages);
    if (!engine) {
        result.failure = QStringLiteral("the text recognition data for \"%1\" is not installed")
                             .arg(QString::fromUtf8(languages));
        return result;
    }
    tesseract::TessBaseAPI& api = *engine;
    // The engine outlives this read: the picture and results go with it.
    struct ClearAfter {
        tesseract::TessBaseAPI& api;
        ~ClearAfter() { api.Clear(); }
    } clearAfter{api};
    // Polarity is fixed before: the engine's own second pass over inverted
    // lines only costs time then.
    api.SetVariable("tessedit_do_invert", "0");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // Screen pixels at about 96 per inch, times the scale: the engine's
    // layout analysis sizes its noise filters by this.
    api.SetImage(prepared.constBits(), prepared.width(), prepared.height(), 1,
                 int(prepared.bytesPerLine()));
    api.SetSourceResolution(96 * scale);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = request.stop ? const_cast<std::atomic<bool>*>(request.stop.get())
                                       : nullptr;
    const int recognised = api.Recognize(&monitor);
    if (request.stop && request.stop->load()) {
        result.stopped = true;
        return result;
    }
    if (recognised != 0) {
        result.failure = QStringLiteral("the text could not be recognised");
        return result;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) {
        return result;
    }
    RecognisedLine line;
    // Where each block begins among the lines.
    std::vector<std::size_t> blocks;
    auto endLine = [&]() {
        if (!line.words.empty()) {
            result.text.lines.push_back(std::move(line));
        }
        line = RecognisedLine();
    };
    do {
        if (it->Empty(tesseract::RIL_WORD)) {
            continue;
        }
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
            endLine();
            blocks.push_back(result.text.lines.size());
        }
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            endLine();
            line.box = boxOf(*it, tesseract::RIL_TEXTLINE, scale, origin);
        }
        const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
        const QString text = QString::fromUtf8(word.get()).trimmed();
        if (text.isEmpty()) {
            continue;
        }
        line.words.push_back({text, boxOf(*it, tesseract::RIL_WORD, scale, origin),
                              it->Confidence(tesseract::RIL_WORD)});
    } while (it->Next(tesseract::RIL_WORD));
    endLine();
    std::vector<RecognisedLine>& lines = result.text.lines;
    const bool pageFixedWidth = fixedWidthFont(lines, 0, lines.size(), 3).value_or(false);
    blocks.push_back(lines.size());
    for (std::size_t index = 0; index + 1 < blocks.size(); ++index) {
        if (blocks[index] < blocks[index + 1]) {
            measureSpacing(lines, blocks[index], blocks[index + 1], pageFixedWidth);
        }
    }
    return result;
}

// Sets every word's spacesBefore from the gaps on its line, measured in
// the block's typical character width: the engine itself reports one space
// between words and drops indentation, which loses a terminal's columns
// and a program's structure. It also breaks long tokens of a fixed-width
// font where there is no space ("sk-proj -Xb7K..."); such a gap is under
// three quarters of a single space's (about half of it on pages of
// terminal text). In a proportional font a pair like "w a" can
// be as tight, so only a fixed-width block joins such words again.
// Whether lines [begin, end) are in a fixed-width font: its words are all
// about as wide per character (the side bearings of their ends aside, under
// a tenth for five letters); a proportional font's "still" and "Maximum"
// are not. None with fewer than `enough` words of five letters or more.
std::optional<bool> fixedWidthFont(const std::vector<RecognisedLine>& lines, std::size_t begin,
                                   std::size_t end, std::size_t enough) {
    std::vector<double> longWords;
    for (std::size_t index = begin; index < end; ++index) {
        for (const RecognisedWord& word : lines[index].words) {
            if (word.text.size() >= 5) {
                longWords.push_back(double(word.box.width()) / (word.text.size() - 0.4));
            }
        }
    }
    if (longWords.size() < enough) {
        return std::nullopt;
    }
    const auto [narrowest, widest] = std::minmax_element(longWords.begin(), longWords.end());
    return *widest < *narrowest * 1.2;
}

void measureSpacing(std::vector<RecognisedLine>& lines, std::size_t begin, std::size_t end,
                    bool pageFixedWidth) {
    std::vector<double> widths;
    std::vector<int> gaps;
    int left = std::numeric_limits<int>::max();
    for (std::size_t index = begin; index < end; ++index) {
        const std::vector<RecognisedWord>& words = lines[index].words;
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (words[w].text.size() >= 3) {
                // The ink of n characters spans about n - 0.4 advances.
                widths.push_back(double(words[w].box.width()) / (words[w].text.size() - 0.4));
            }
            if (w > 0) {
                gaps.push_back(words[w].box.left() - words[w - 1].box.right() - 1);
            }
        }
        left = std::min(left, words.front().box.left());
    }
    if (widths.empty()) {
        return;
    }
    std::sort(widths.begin(), widths.end());
    const double character = std::max(1.0, widths[widths.size() / 2]);
    // Words of a fixed-width font are all about as wide per character (the
    // side bearings of their ends aside, under a tenth for five letters); a
    // proportional font's "still" and "Maximum" are not.
    // A block of a few words says too little; the whole page judges then.
    const std::optional<bool> blockFixed = fixedWidthFont(lines, begin, end, 8);
    const bool fixedWidth = blockFixed ? *blockFixed : pageFixedWidth;
    // A single space: the lower quartile, since columns and indentation
    // only ever widen gaps.
    int usualGap = 0;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 4, gaps.end());
        usualGap = gaps[gaps.size() / 4];
    }
    for (std::size_t index = begin; index < end; ++index) {
        std::vector<RecognisedWord>& words = lines[index].words;
        words.front().spacesBefore = int((words.front().box.left() - left) / character + 0.5);
        for (std::size_t w = 1; w < words.size(); ++w) {
            const int gap = words[w].box.left() - words[w - 1].box.right() - 1;
            // In a small block the lower quartile may itself be a split;
            // a fixed-width font's space is at least about an advance.
            const double space = fixedWidth ? std::max(double(usualGap), character) : usualGap;
            words[w].narrowGap = gap * 4 < space * 3;
            // Side bearings widen an ink gap by about a fifth of an advance.
            words[w].spacesBefore = words[w].narrowGap && fixedWidth
                                        ? 0
                                        : std::max(1, int(gap / character + 0.3));
        }
    }
}

} // namespace

QString RecognisedLine::text() const {
    QString text;
    for (const RecognisedWord& word : words) {
        text += QString(std::max(0, word.spacesBefore), QLatin1Char(' '));
        text += word.text;
    }
    return text;
}

QString RecognisedText::plainText() const {
    QStringList parts;
    for (const RecognisedLine& line : lines) {
        parts << line.text();
    }
    return parts.join(QLatin1Char('\n'));
}

QString recognitionDataPath() {
    return dataFolder();
}

QStringList installedRecognitionLanguages() {
    QStringList languages;
    const QDir folder(dataFolder());
    for (const QString& name :
         folder.entryList({QStringLiteral("*.traineddata")}, QDir::Files, QDir::Name)) {
        const QString code = name.chopped(int(qstrlen(".traineddata")));
        if (code != QLatin1String("osd") && code != QLatin1String("equ")) {
            languages << code;
        }
    }
    return languages;
}

QImage prepareForRecognition(const QImage& picture, QRect region, const Preparation& preparation,
                             int* scale) {
    const QRect area = region.isEmpty() ? picture.rect() : region.intersected(picture.rect());
    QImage grey = picture.copy(area).convertToFormat(QImage::Format_Grayscale8);
    int factor = 1;
    if (preparation.scale > 1 && qint64(area.width()) * area.height() <= preparation.scaleUpToPixels) {
        factor = preparation.scale;
        // Smooth scaling keeps the anti-aliased edges as gradients the
        // engine reads better than the steps of a pixel copy.
        grey = grey.scaled(area.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (preparation.fixPolarity) {
        fixPolarity(grey);
    }
    if (scale) {
        *scale = factor;
    }
    return grey;
}

RecognitionResult recogniseText(const QImage& picture, QRect region,
                                const RecognitionRequest& request) {
    const QRect area = region.isEmpty() ? picture.rect() : region.intersected(picture.rect());
    if (area.isEmpty()) {
        return {};
    }
    int scale = 1;
    const QImage prepared = prepareForRecognition(picture, area, request.preparation, &scale);
    if (prepared.isNull()) {
        RecognitionResult result;
        result.failure = QStringLiteral("there is not enough memory to read the text");
        return result;
    }
    return recognisePrepared(prepared, scale, area.topLeft(), request);
}

int editDistance(const QString& a, const QString& b) {
    std::vector<int> previous(std::size_t(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = int(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[std::size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[std::size_t(j)] = std::min({previous[std::size_t(j)] + 1,
                                                current[std::size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.back();
}
