#pragma once

#include "core/tool.h"

#include <QFrame>
#include <array>
#include <functional>

class EditorScreenState;
class IconButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class Spinner;
struct ToolRow;

// The strip of document, view, history, tool and AI commands across the top.
// In a window narrower than its row the tools and what follows them move to
// a second row below the commands, so every control stays in sight; only a
// window narrower than the longer of the two rows scrolls it sideways.
class TopBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;
    static constexpr int buttonSize = 40;
    static constexpr int iconSize = 24;
    static constexpr int zoomLabelWidth = 56;

    explicit TopBar(EditorScreenState& state, QWidget* parent = nullptr);

    IconButton* toolButton(Tool tool) const;
    QScrollArea* scrollArea() const { return scroll_; }
    // Whether the tools sit on a second row.
    bool isWrapped() const { return wrapped_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    IconButton* addButton(const char* name, const QString& glyph, const QString& tooltip,
                          std::function<void()> action);
    IconButton* addToolButton(const ToolRow& row);
    QFrame* addDivider();
    void addGap();
    void refresh();
    // Puts the tools on a second row when one row does not fit, and leaves
    // room for the sideways scroll bar only while it is needed.
    void fitHeight();

    EditorScreenState& state_;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QBoxLayout* rowLayout_ = nullptr;
    // The two parts of the row: commands, then tools, AI and Settings.
    QWidget* commandsPart_ = nullptr;
    QWidget* toolsPart_ = nullptr;
    // The part being filled while the bar is built.
    QHBoxLayout* part_ = nullptr;
    // Between the parts; hidden while they are on two rows.
    QFrame* partDivider_ = nullptr;
    bool wrapped_ = false;
    IconButton* save_ = nullptr;
    IconButton* saveAs_ = nullptr;
    IconButton* zoomOut_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    IconButton* zoomIn_ = nullptr;
    IconButton* fit_ = nullptr;
    IconButton* actual_ = nullptr;
    IconButton* undo_ = nullptr;
    IconButton* redo_ = nullptr;
    // One slot per Tool value.
    std::array<IconButton*, toolCount> tools_{};
    IconButton* findSecrets_ = nullptr;
    Spinner* readingProgress_ = nullptr;
    IconButton* readCodes_ = nullptr;
    IconButton* ai_ = nullptr;
    Spinner* aiProgress_ = nullptr;
    Spinner* fileProgress_ = nullptr;
    QLabel* spending_ = nullptr;
};
