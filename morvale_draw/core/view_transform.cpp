/*
 * Holds the canvas transform; setValue() and set() emit changed() only when the value really
 * differs.
 */
#include "core/view_transform.h"

void ViewTransform::setValue(const QTransform& value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    emit changed();
}

void ViewTransform::set(double scale, QPointF translation) {
    setValue(QTransform(scale, 0, 0, scale, translation.x(), translation.y()));
}
