#pragma once

#include <QFrame>

class EditorScreenState;

// The 64-pixel column of settings for the current tool.
class ToolSidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 64;

    explicit ToolSidebar(EditorScreenState& state, QWidget* parent = nullptr);

private:
    void refresh();

    EditorScreenState& state_;
};
