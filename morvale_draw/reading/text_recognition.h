#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// Text recognition of a picture's region, offline, through Tesseract. Boxes
// are in the picture's own pixels, whatever scaling the recogniser saw.

struct RecognisedWord {
    QString text;
    QRect box;
    // Tesseract's confidence, 0..100.
    float confidence = 0;
    // The spaces before the word in the line's text: more than one where
    // the gap is as wide as several characters (aligned columns, a
    // terminal's listing), none where the engine split one token of a
    // fixed-width font in two, and the indentation before the first word.
    int spacesBefore = 1;
    // The gap before the word is far narrower than the usual one between
    // words: likely no space at all (a proportional font's tight pair, or
    // a token the engine split).
    bool narrowGap = false;
};

struct RecognisedLine {
    std::vector<RecognisedWord> words;
    QRect box;
    // The words, each after its spacesBefore.
    QString text() const;
};

struct RecognisedText {
    std::vector<RecognisedLine> lines;
    // One line of text per recognised line, in reading order.
    QString plainText() const;
};

// How a region is made ready for the recogniser. Screenshot text is small
// and anti-aliased, often light on dark; the LSTM engine was trained on
// dark print on light paper with an x-height of about 20 pixels.
struct Preparation {
    // Scale a region up by this factor (1 leaves it) when the region has at
    // most `scaleUpToPixels` pixels; larger regions go at their own size,
    // which keeps a whole 4K screen within its time.
    int scale = 2;
    qint64 scaleUpToPixels = 4'000'000;
    // Light text on a dark background is inverted line by line to dark on
    // light, judged by each band's mean brightness against its ink.
    bool fixPolarity = true;
};

// What to recognise with and how to stop.
struct RecognitionRequest {
    // Tesseract language codes ("eng", "deu", ...); empty means English.
    QStringList languages;
    Preparation preparation;
    // Set from another thread to stop a recognition running now.
    std::shared_ptr<const std::atomic<bool>> stop;
};

struct RecognitionResult {
    RecognisedText text;
    // Why nothing could be recognised (no language data, no memory).
    std::optional<QString> failure;
    bool stopped = false;
};

// The folder of the installed language data, and the languages in it
// (without "osd", which holds no text model).
QString recognitionDataPath();
QStringList installedRecognitionLanguages();

// The region as the recogniser is given it: 8-bit grey, scaled, with dark
// text on a light background. `scale` receives the factor applied.
QImage prepareForRecognition(const QImage& picture, QRect region, const Preparation& preparation,
                             int* scale = nullptr);

// Recognises the text inside `region` of `picture` (the whole picture when
// the region is empty). Safe to run on any thread; never throws.
RecognitionResult recogniseText(const QImage& picture, QRect region,
                                const RecognitionRequest& request);

// Levenshtein distance between two texts, counted in characters: how the
// tests and benchmarks score what was read against what was drawn.
int editDistance(const QString& a, const QString& b);
