#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A small indeterminate circular progress indicator in a fixed square box. It
// animates only while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int boxPixels, int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {boxPixels_, boxPixels_}; }
    bool animating() const { return timer_.isActive(); }

signals:
    // A click released over the indicator.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int boxPixels_;
    int diameter_;
    QTimer timer_;
    QElapsedTimer clock_;
};
