#pragma once

#include "core/tool.h"

#include <QFrame>
#include <array>
#include <functional>

class EditorScreenState;
class IconButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class Spinner;
struct ToolRow;

// The strip of document, view, history, tool and AI commands across the top.
// It scrolls sideways when the window is narrower than its row.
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    IconButton* addButton(const char* name, const QString& glyph, const QString& tooltip,
                          std::function<void()> action);
    IconButton* addToolButton(const ToolRow& row);
    void addDivider();
    void addGap();
    void refresh();
    // Leaves room for the sideways scroll bar only while it is needed.
    void fitHeight();

    EditorScreenState& state_;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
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
    IconButton* ai_ = nullptr;
    Spinner* aiProgress_ = nullptr;
    Spinner* fileProgress_ = nullptr;
    QLabel* spending_ = nullptr;
};
