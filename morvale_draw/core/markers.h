#pragma once

#include "core/draw_object.h"

// Numbered markers read 1..n in the order they were placed. Deleting one
// closes the gap; the history keeps the numbers with the objects.

// The number the next marker gets: one past the highest there is.
int nextMarkerNumber(const ObjectList& objects);

// Gives the markers 1..n again, keeping their order by number.
void renumberMarkers(ObjectList& objects);
