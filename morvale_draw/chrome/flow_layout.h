#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out left to right and wraps onto as many rows as a row
// of `wrapWidth` needs (chips of the generate dialog). Its size is that of
// the wrapped rows, so the dialog around it is sized once, not by trial.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int wrapWidth, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return false; }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items inside `rect` when `apply`; the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int wrapWidth_;
    int gap_;
};
