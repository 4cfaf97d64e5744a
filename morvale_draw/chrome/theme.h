#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The dark Material 3 colour roles the chrome draws with (the baseline dark
// scheme), and the icon fonts.
namespace theme {
inline const QColor primary{0xD0, 0xBC, 0xFF};
inline const QColor onPrimary{0x38, 0x1E, 0x72};
inline const QColor primaryContainer{0x4F, 0x37, 0x8B};
inline const QColor onPrimaryContainer{0xEA, 0xDD, 0xFF};
inline const QColor surface{0x14, 0x12, 0x18};
inline const QColor surfaceContainerLow{0x1D, 0x1B, 0x20};
inline const QColor surfaceContainer{0x21, 0x1F, 0x26};
inline const QColor surfaceContainerHigh{0x2B, 0x29, 0x30};
inline const QColor surfaceContainerHighest{0x36, 0x34, 0x3B};
inline const QColor onSurface{0xE6, 0xE0, 0xE9};
inline const QColor onSurfaceVariant{0xCA, 0xC4, 0xD0};
inline const QColor outline{0x93, 0x8F, 0x99};
inline const QColor outlineVariant{0x49, 0x45, 0x4F};
inline const QColor secondaryContainer{0x4A, 0x44, 0x58};
inline const QColor onSecondaryContainer{0xE8, 0xDE, 0xF8};
inline const QColor error{0xF2, 0xB8, 0xB5};
inline const QColor inverseSurface{0xE6, 0xE0, 0xE9};
inline const QColor inverseOnSurface{0x32, 0x2F, 0x35};

// Thin lines between regions and between groups of buttons.
inline const QColor divider = outlineVariant;
// The background of a selected list entry.
inline const QColor selection = secondaryContainer;
// Small secondary texts ("Color", "Width", "Pixel tools edit this").
inline const QColor mutedText{0x9E, 0x9E, 0x9E};
// The thin ring around colour dots and swatches.
inline const QColor ring{0x9E, 0x9E, 0x9E};

// `color` with its alpha replaced by `opacity` (0 to 1).
QColor withOpacity(QColor color, double opacity);

// Applies the dark palette and stylesheet to the application and loads the
// icon fonts; safe to call more than once.
void apply(QApplication& app);

// The Material Icons fonts at a pixel size; glyphs are written by their
// ligature names ("folder_open"). The outlined set draws the same names as
// outlines ("note_add" as an empty page with a plus).
QFont iconFont(int pixelSize);
QFont outlinedIconFont(int pixelSize);

// The chrome's text font at a pixel size.
QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace theme
