#pragma once

#include <QRect>
#include <optional>

// The region of the last capture taken through a selection, in the
// desktop's pixels, kept in the preference store so that a later capture
// can take the same place again without asking.
void rememberCaptureRegion(QRect region);
std::optional<QRect> rememberedCaptureRegion();
