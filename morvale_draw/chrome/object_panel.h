#pragma once

#include <QFrame>

class EditorScreenState;

// The 160-pixel layer list at the right edge.
class ObjectPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 160;

    explicit ObjectPanel(EditorScreenState& state, QWidget* parent = nullptr);

private:
    void refresh();

    EditorScreenState& state_;
};
