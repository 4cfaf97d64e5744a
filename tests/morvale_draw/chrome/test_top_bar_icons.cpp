#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

namespace {

// The glyphs that `text` shapes into with `font`, as (font family, glyph
// index) pairs. An icon name that the font knows becomes one ligature glyph.
QList<QPair<QString, quint32>> shape(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<QPair<QString, quint32>> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 index : run.glyphIndexes()) {
            glyphs.append({run.rawFont().familyName(), index});
        }
    }
    return glyphs;
}

} // namespace

// Icons are written as ligature names of the embedded icon fonts; a name the
// font does not know would show as a word of letters (or nothing).
class TestTopBarIcons : public QObject {
    Q_OBJECT
private slots:
    void everyChromeIconIsOneGlyphOfItsFont();
    void outlinedIconsComeFromTheOutlinedFont();
    void emptyEditorShowsTheOutlinedPictureIcon();
    void themeBringsItsOwnTextFont();
};

void TestTopBarIcons::everyChromeIconIsOneGlyphOfItsFont() {
    EditorScreen screen;
    const QList<IconButton*> buttons = screen.findChildren<IconButton*>();
    // 32 in the top bar, 3 order buttons and Flatten in the object panel.
    QCOMPARE(buttons.size(), 36);
    for (IconButton* button : buttons) {
        const QFont font = button->isOutlined() ? theme::outlinedIconFont(24) : theme::iconFont(24);
        const auto glyphs = shape(button->glyph(), font);
        QVERIFY2(glyphs.size() == 1, qPrintable(button->objectName() + ": " + button->glyph()));
        QVERIFY2(glyphs.first().second != 0, qPrintable(button->glyph()));
        QCOMPARE(glyphs.first().first, font.family());
    }
}

void TestTopBarIcons::outlinedIconsComeFromTheOutlinedFont() {
    QVERIFY(theme::iconFont(24).family() != theme::outlinedIconFont(24).family());
    for (const QString& name : {QStringLiteral("note_add"), QStringLiteral("image")}) {
        const auto filled = shape(name, theme::iconFont(24));
        const auto outlined = shape(name, theme::outlinedIconFont(24));
        QCOMPARE(filled.size(), 1);
        QCOMPARE(outlined.size(), 1);
        QCOMPARE(outlined.first().first, theme::outlinedIconFont(24).family());
        // The two sets draw different shapes for the same name.
        const QRawFont filledFont = QRawFont::fromFont(theme::iconFont(24));
        const QRawFont outlinedFont = QRawFont::fromFont(theme::outlinedIconFont(24));
        QVERIFY(filledFont.pathForGlyph(filled.first().second) !=
                outlinedFont.pathForGlyph(outlined.first().second));
    }
}

void TestTopBarIcons::emptyEditorShowsTheOutlinedPictureIcon() {
    EditorScreen screen;
    auto* icon = screen.findChild<QLabel*>(QStringLiteral("emptyEditorIcon"));
    QVERIFY(icon);
    QCOMPARE(icon->font().family(), theme::outlinedIconFont(80).family());
    const auto glyphs = shape(icon->text(), icon->font());
    QCOMPARE(glyphs.size(), 1);
    QCOMPARE(glyphs.first(), shape(QStringLiteral("image"), theme::outlinedIconFont(80)).first());
}

void TestTopBarIcons::themeBringsItsOwnTextFont() {
    theme::apply(*qApp);
    const QFontInfo body(QApplication::font());
    QCOMPARE(body.family(), QStringLiteral("Roboto"));
    QCOMPARE(body.pixelSize(), 14);
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::Bold}) {
        const QFont font = theme::textFont(11, weight);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Roboto"));
        QCOMPARE(QFontInfo(font).weight(), static_cast<int>(weight));
        QCOMPARE(shape(QStringLiteral("Objects"), font).size(), 7);
    }
}

QTEST_MAIN(TestTopBarIcons)
#include "test_top_bar_icons.moc"
