#pragma once

#include <QFrame>

class EditorScreenState;

// The strip of document, view, history, tool and AI commands across the top.
class TopBar : public QFrame {
    Q_OBJECT
public:
    explicit TopBar(EditorScreenState& state, QWidget* parent = nullptr);

private:
    void refresh();

    EditorScreenState& state_;
};
