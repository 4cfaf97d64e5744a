/*
 * Builds synthetic screenshots for scoring text recognition. linesFor supplies fixed text for each
 * Kind. render draws that text with antialiasing in a monospace or proportional font and records
 * each line's string and ink box, one box per line in the same order. fontsInstalled lets a test
 * check for both font families first.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

// Screenshots of UI text drawn here with the fonts Debian ships, so that
// what a recogniser reads can be scored against what was drawn: a terminal,
// an editor and a settings dialog, light or dark, at 100 % or 125 %.
namespace text_pages {

enum class Kind { terminal, editor, dialog };

struct Page {
    QImage image;
    // The lines drawn, top to bottom.
    QStringList lines;
    // Where each line's ink was drawn, in image pixels.
    std::vector<QRect> lineBoxes;
};

inline QStringList linesFor(Kind kind) {
    switch (kind) {
    case Kind::terminal:
        return {
            QStringLiteral("user@host:~/projects/morvale$ git status --short"),
            QStringLiteral("M  src/canvas_view.cpp"),
            QStringLiteral("?? notes/todo-2026-03.txt"),
            QStringLiteral("user@host:~/projects/morvale$ ls -la build | head -n 4"),
            QStringLiteral("total 1824"),
            QStringLiteral("drwxr-xr-x  7 user user   4096 Mar 12 09:41 ."),
            QStringLiteral("-rw-r--r--  1 user user  31877 Mar 12 09:40 CMakeCache.txt"),
            QStringLiteral("user@host:~/projects/morvale$ make -j4 install"),
            QStringLiteral("[ 42%] Building CXX object render/CMakeFiles/render.dir/painter.cpp.o"),
        };
    case Kind::editor:
        return {
            QStringLiteral("def average_brightness(pixels, width, height):"),
            QStringLiteral("    total = 0"),
            QStringLiteral("    for row in range(height):"),
            QStringLiteral("        for column in range(width):"),
            QStringLiteral("            total += pixels[row * width + column]"),
            QStringLiteral("    return total / (width * height)"),
            QStringLiteral("# Returns the mean of every pixel, between 0 and 255."),
            QStringLiteral("print(average_brightness(data, 640, 480))"),
        };
    case Kind::dialog:
        return {
            QStringLiteral("Network Settings"),
            QStringLiteral("Connect automatically when this network is in range"),
            QStringLiteral("Proxy server address and port"),
            QStringLiteral("Maximum transfer rate in kilobytes per second"),
            QStringLiteral("Remember the last folder used for downloads"),
            QStringLiteral("Show a notification when a transfer finishes"),
            QStringLiteral("Apply changes and restart the service"),
        };
    }
    // Reached only for a Kind value outside the three cases, and then there are no lines.
    return {};
}

// Draws `lines` as a screenshot would show them. `scale` is the desktop's
// scale (1.0 or 1.25): fonts and spacing grow with it.
inline Page render(const QStringList& lines, Kind kind, bool dark, double scale,
                   int width = 0) {
    // Terminal and editor pages use the monospace family, dialogs the proportional one.
    const bool mono = kind != Kind::dialog;
    QFont font(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Liberation Sans"));
    // Rounded to the nearest pixel: scale 1.25 gives int(16.25 + 0.5) = 16 px, and scale 1.0 gives
    // 13.
    font.setPixelSize(int(13 * scale + 0.5));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(font);
    // Dialog rows get twice the font height and the others 1.35 times, so a font height of 20 px
    // gives rows of 40 or 27 px.
    const int lineHeight = int(metrics.height() * (kind == Kind::dialog ? 2.0 : 1.35));
    const int margin = int(16 * scale);
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // A nonzero width can only widen the page, since the text must always fit with a margin on
    // each side; 0 fits the page to the text.
    const int pageWidth = std::max(width, widest + 2 * margin);
    const int pageHeight = int(lines.size()) * lineHeight + 2 * margin;
    Page page;
    page.lines = lines;
    // Three bytes a pixel with no alpha, filled with the background before any text is drawn.
    page.image = QImage(pageWidth, pageHeight, QImage::Format_RGB888);
    const QColor background = dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xfa, 0xfa, 0xf8);
    const QColor ink = dark ? QColor(0xd4, 0xd6, 0xd0) : QColor(0x20, 0x22, 0x25);
    page.image.fill(background);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(ink);
    int y = margin;
    for (const QString& line : lines) {
        // Centres the line's ink in its row: with lineHeight 27, ascent 15 and descent 4, the
        // baseline sits (27 + 15 - 4) / 2 = 19 px below the row's top.
        const int baseline = y + (lineHeight + metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(margin, baseline, line);
        // The box starts one ascent above the baseline and is the line's advance wide and the font
        // height tall, so it covers descenders too.
        page.lineBoxes.push_back(QRect(margin, baseline - metrics.ascent(),
                                       metrics.horizontalAdvance(line), metrics.height()));
        y += lineHeight;
    }
    return page;
}

inline Page render(Kind kind, bool dark, double scale) {
    return render(linesFor(kind), kind, dark, scale);
}

// Whether the fonts the pages are drawn with are installed.
inline bool fontsInstalled() {
    // When a family is missing Qt substitutes another, which would change the drawn pages.
    const QStringList families = QFontDatabase::families();
    return families.contains(QStringLiteral("DejaVu Sans Mono")) &&
           families.contains(QStringLiteral("Liberation Sans"));
}

} // namespace text_pages
