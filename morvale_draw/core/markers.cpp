/*
 * Finds the next free marker number and renumbers markers to 1..n, keeping their order by number
 * and leaving other objects alone.
 */
#include "core/markers.h"

#include <algorithm>
#include <vector>

// With no markers the highest stays 0, so the first gets 1; markers numbered 1 and 4 give 5.
int nextMarkerNumber(const ObjectList& objects) {
    int highest = 0;
    for (const DrawObjectPtr& object : objects) {
        if (object->type == ObjectType::marker) {
            highest = std::max(highest, object->number);
        }
    }
    return highest + 1;
}

void renumberMarkers(ObjectList& objects) {
    std::vector<DrawObject*> markers;
    for (const DrawObjectPtr& object : objects) {
        if (object->type == ObjectType::marker) {
            markers.push_back(object.get());
        }
    }
    // Stable, so markers that share a number keep their list order.
    std::stable_sort(markers.begin(), markers.end(), [](const DrawObject* a, const DrawObject* b) {
        return a->number < b->number;
    });
    // Markers numbered 2, 5, 5 become 1, 2, 3.
    int number = 1;
    for (DrawObject* marker : markers) {
        marker->number = number++;
    }
}
