/*
 * Sets up the application's dark look. The bundled icon and text fonts are loaded once each
 * through function-local statics. apply sets the Fusion style, a dark palette, the text font and a
 * style sheet whose colour tokens are filled with theme colours. textFont starts from the
 * application font, so it follows apply's family only once apply has run.
 */
#include "chrome/theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

// The fonts live in a resource of this static library; naming it here keeps
// the linker from dropping it.
static void initFontResources() {
    Q_INIT_RESOURCE(morvale_draw_fonts);
}

namespace theme {
namespace {

// Body text of Material 3 (bodyMedium).
constexpr int bodyPixels = 14;

// Returns the first family registered from the font file, or fallback when the file cannot be
// added or names no family. Each call registers the file again, which is why callers cache the
// result.
QString loadFamily(const QString& resourcePath, const QString& fallback) {
    initFontResources();
    const int id = QFontDatabase::addApplicationFont(resourcePath);
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            return families.first();
        }
    }
    return fallback;
}

// The static loads the file once. The fallback name lets an installed font of that name serve if
// the resource fails.
const QString& filledFamily() {
    static const QString family = loadFamily(QStringLiteral(":/fonts/material-icons.ttf"),
                                             QStringLiteral("Material Icons"));
    return family;
}

const QString& outlinedFamily() {
    static const QString family =
        loadFamily(QStringLiteral(":/fonts/material-icons-outlined.ttf"),
                   QStringLiteral("Material Icons Outlined"));
    return family;
}

const QString& textFamily() {
    static const QString family = [] {
        QString loaded;
        // loaded keeps only the last call's result, so the family comes from the 700 file and is
        // empty when that file fails; apply then keeps the platform font.
        for (const char* weight : {"400", "500", "700"}) {
            loaded = loadFamily(
                QStringLiteral(":/fonts/roboto-latin-%1-normal.ttf").arg(QLatin1String(weight)),
                QString());
        }
        return loaded;
    }();
    return family;
}

QFont glyphFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    // A missing ligature must not borrow letters from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surfaceContainer);
    p.setColor(QPalette::AlternateBase, surfaceContainerLow);
    p.setColor(QPalette::ToolTipBase, inverseSurface);
    p.setColor(QPalette::ToolTipText, inverseOnSurface);
    p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, error);
    p.setColor(QPalette::Highlight, selection);
    p.setColor(QPalette::HighlightedText, onSecondaryContainer);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::Light, surfaceContainerHighest);
    p.setColor(QPalette::Midlight, surfaceContainerHigh);
    p.setColor(QPalette::Mid, outlineVariant);
    p.setColor(QPalette::Dark, surfaceContainerLow);
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // Disabled text is drawn at 38% opacity of onSurface.
        p.setColor(QPalette::Disabled, role, withOpacity(onSurface, 0.38));
    }
    return p;
}

QString styleSheet() {
    // A button's rounding is dropped (square corners) when its radius is
    // more than half its height: the radius stays within the least height
    // the padding and min-height give, focused or not.
    QString sheet = QStringLiteral(R"(
QToolTip { color: {inverseOnSurface}; background-color: {inverseSurface}; border: none; padding: 4px 8px; border-radius: 4px; font-size: 12px; }
QDialog { background-color: {surfaceContainerHigh}; }
QLineEdit { background-color: {surfaceContainerHighest}; color: {onSurface}; border: 1px solid {outline}; border-radius: 4px; padding: 8px; }
QLineEdit:focus { border: 2px solid {primary}; }
QPushButton { color: {primary}; background: transparent; border: none; border-radius: 18px; min-height: 18px; padding: 10px 16px; font-weight: 600; outline: none; }
QPushButton:hover { background-color: rgba(208, 188, 255, 0.08); }
QPushButton[filled="true"] { color: {onPrimary}; background-color: {primary}; }
QPushButton[filled="true"]:hover { background-color: #DCCBFF; }
QPushButton:focus { border: 2px solid {onSurface}; padding: 8px 14px; }
QPushButton[filled="true"]:focus { border-color: {onPrimary}; }
QScrollBar:vertical, QScrollBar:horizontal { background: transparent; border: none; width: 8px; height: 8px; }
QScrollBar::handle { background: rgba(202, 196, 208, 0.35); border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: rgba(202, 196, 208, 0.55); }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    // Tokens include their braces, so none is part of another and the order of replacement does
    // not matter.
    const std::pair<const char*, QColor> roles[] = {
        {"{inverseOnSurface}", inverseOnSurface},
        {"{inverseSurface}", inverseSurface},
        {"{surfaceContainerHighest}", surfaceContainerHighest},
        {"{surfaceContainerHigh}", surfaceContainerHigh},
        {"{onSurface}", onSurface},
        {"{outline}", outline},
        {"{onPrimary}", onPrimary},
        {"{primary}", primary},
    };
    for (const auto& [token, color] : roles) {
        // QColor::name gives #RRGGBB, so any alpha in a theme colour is dropped from the sheet.
        sheet.replace(QLatin1String(token), color.name());
    }
    return sheet;
}

} // namespace

// Replaces the alpha rather than scaling it: 0.38 on a colour at 0.5 gives 0.38.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

void apply(QApplication& app) {
    // Both icon families are registered up front, before any widget asks for an icon font.
    filledFamily();
    outlinedFamily();
    // If Fusion cannot be created, the current style is kept.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    app.setPalette(darkPalette());
    if (!textFamily().isEmpty()) {
        QFont body(textFamily());
        body.setPixelSize(bodyPixels);
        app.setFont(body);
    }
    app.setStyleSheet(styleSheet());
}

QFont iconFont(int pixelSize) {
    return glyphFont(filledFamily(), pixelSize);
}

QFont outlinedIconFont(int pixelSize) {
    return glyphFont(outlinedFamily(), pixelSize);
}

// Built on the application font, so the family is the one apply set, or the platform default
// before apply runs.
QFont textFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace theme
