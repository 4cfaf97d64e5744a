#include "chrome/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace theme {
namespace {

QString iconFamily() {
    static const QString family = [] {
        const QStringList candidates{
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/"
                           "MaterialIcons-Regular.ttf"),
        };
        for (const QString& path : candidates) {
            const int id = QFontDatabase::addApplicationFont(path);
            if (id >= 0) {
                const QStringList families = QFontDatabase::applicationFontFamilies(id);
                if (!families.isEmpty()) {
                    return families.first();
                }
            }
        }
        return QStringLiteral("Material Icons");
    }();
    return family;
}

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surfaceContainer);
    p.setColor(QPalette::AlternateBase, surfaceContainerLow);
    p.setColor(QPalette::ToolTipBase, surfaceContainerHighest);
    p.setColor(QPalette::ToolTipText, onSurface);
    p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, error);
    p.setColor(QPalette::Highlight, secondaryContainer);
    p.setColor(QPalette::HighlightedText, onSurface);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::Light, surfaceContainerHighest);
    p.setColor(QPalette::Midlight, surfaceContainerHigh);
    p.setColor(QPalette::Mid, outlineVariant);
    p.setColor(QPalette::Dark, surfaceContainerLow);
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor dimmed = onSurface;
        dimmed.setAlphaF(0.38);
        p.setColor(QPalette::Disabled, role, dimmed);
    }
    return p;
}

QString styleSheet() {
    return QStringLiteral(R"(
QToolTip { color: %1; background-color: %2; border: none; padding: 4px 8px; border-radius: 4px; }
QDialog { background-color: %3; }
QLineEdit { background-color: %4; color: %1; border: 1px solid %5; border-radius: 4px; padding: 8px; }
QLineEdit:focus { border: 2px solid %6; }
QPushButton { color: %6; background: transparent; border: none; border-radius: 20px; padding: 10px 16px; font-weight: 600; }
QPushButton:hover { background-color: rgba(208, 188, 255, 0.08); }
QPushButton[filled="true"] { color: %7; background-color: %6; }
QPushButton[filled="true"]:hover { background-color: #DCCBFF; }
QScrollBar:vertical, QScrollBar:horizontal { background: transparent; border: none; width: 8px; height: 8px; }
QScrollBar::handle { background: %5; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
)")
        .arg(onSurface.name(), surfaceContainerHighest.name(), surfaceContainerHigh.name(),
             surfaceContainerHighest.name(), outline.name(), primary.name(), onPrimary.name());
}

} // namespace

void apply(QApplication& app) {
    iconFamily();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    app.setPalette(darkPalette());
    app.setStyleSheet(styleSheet());
}

QFont iconFont(int pixelSize) {
    QFont font(iconFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace theme
