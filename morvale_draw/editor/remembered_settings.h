#pragma once

#include <QObject>
#include <QSettings>

class EditorScreenState;

// Keeps the drawing settings (tool, each tool's colour, stroke width, brush
// size, blur strength, pixel size, the annotation tools' sizes, redaction
// style and arrowhead), the AI model and quality, and the reading's
// languages and the secret rules turned off in the preference store
// across runs: restores them when built, and writes each one when it
// changes. A value the store does not hold, or one out of its range, leaves
// the editor's default.
class RememberedSettings : public QObject {
    Q_OBJECT
public:
    // `state` must outlive this object (make it its parent).
    explicit RememberedSettings(EditorScreenState& state);

    void restore();
    // Writes what changed since the last write.
    void remember();

private:
    EditorScreenState& state_;
    QSettings store_;
};
