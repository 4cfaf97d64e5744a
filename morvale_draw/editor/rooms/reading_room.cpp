/*
 * Holds the reading settings, counts running reads with a stop flag for each, and turns secret
 * findings into redaction objects. Calls to beginRead and endRead must pair up; each one changes
 * the count behind busy() and rebuilds.
 */
#include "editor/rooms/reading_room.h"

#include <algorithm>

void ReadingRoom::setLanguages(QStringList value) {
    languages = std::move(value);
    access_.rebuild();
}

void ReadingRoom::setRuleEnabled(const QString& id, bool enabled) {
    if (enabled) {
        disabledRules.remove(id);
    } else {
        disabledRules.insert(id);
    }
    access_.rebuild();
}

std::shared_ptr<std::atomic<bool>> ReadingRoom::beginRead() {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stops_.push_back(stop);
    ++running_;
    access_.rebuild();
    return stop;
}

void ReadingRoom::endRead() {
    // The count is clamped at zero, so an unpaired endRead leaves busy() false rather than making
    // the count negative.
    running_ = std::max(0, running_ - 1);
    // Flags no worker holds any more go.
    std::erase_if(stops_, [](const auto& stop) { return stop.use_count() == 1; });
    access_.rebuild();
}

void ReadingRoom::stopReads() {
    for (const auto& stop : stops_) {
        stop->store(true);
    }
}

int ReadingRoom::proposeRedactions(const std::vector<SecretFinding>& findings, QSize picture,
                                   QRgb color, double blockSize, bool mosaic) {
    const QRect bounds(QPoint(0, 0), picture);
    std::vector<DrawObjectPtr> made;
    for (const SecretFinding& finding : findings) {
        // Findings that reach past the picture are cut to it; one wholly outside it leaves an
        // empty box and is skipped.
        const QRect box = finding.box.intersected(bounds);
        if (box.isEmpty()) {
            continue;
        }
        // The box spans its far corner: a redaction covers start..end.
        auto object = std::make_shared<DrawObject>(
            ObjectType::redact, QPointF(box.topLeft()),
            QPointF(box.right() + 1, box.bottom() + 1), color, blockSize, finding.ruleName);
        object->mosaic = mosaic;
        made.push_back(std::move(object));
    }
    // Nothing is pushed to history when every finding was clipped away, so undo gains no empty
    // step.
    if (made.empty()) {
        return 0;
    }
    access_.pushUndo();
    access_.selectedGroup.clear();
    for (DrawObjectPtr& object : made) {
        access_.selectedGroup.push_back(object->id);
        access_.objects.push_back(std::move(object));
    }
    // The last id of the group becomes selectedId, which keeps the rule that selectedId is the
    // group's last member.
    access_.selectedId = access_.selectedGroup.back();
    access_.tool = Tool::select;
    access_.unsavedChanges = true;
    access_.rebuild();
    return int(access_.selectedGroup.size());
}
