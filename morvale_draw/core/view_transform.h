#pragma once

#include <QObject>
#include <QPointF>
#include <QTransform>

// The pan-and-zoom transform of the canvas view: image point p is shown at
// p * scale + translation. Every change that alters the value emits changed(),
// synchronously, to its listeners.
class ViewTransform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QTransform& value() const { return value_; }
    void setValue(const QTransform& value);
    // Translation (tx, ty) followed by the uniform scale s.
    void set(double scale, QPointF translation);

    double scale() const { return value_.m11(); }
    QPointF translation() const { return {value_.dx(), value_.dy()}; }

signals:
    void changed();

private:
    QTransform value_;
};
