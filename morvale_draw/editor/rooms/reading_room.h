#pragma once

#include "editor/rooms/room_access.h"
#include "reading/secret_rules.h"

#include <QRect>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Reading what the picture shows: the recognition settings, the running
// reads (for the spinner and Escape), and the one step that turns found
// secrets into redactions. The reads themselves are the editor's
// operations (editor/editor_reading.cpp).
class ReadingRoom {
public:
    explicit ReadingRoom(RoomAccess access) : access_(std::move(access)) {}

    // ---- Settings, remembered across runs.
    // Tesseract languages to read with, in order; empty reads English.
    QStringList languages;
    // Ids of the secret rules turned off.
    QSet<QString> disabledRules;
    void setLanguages(QStringList value);
    void setRuleEnabled(const QString& id, bool enabled);
    bool ruleEnabled(const QString& id) const { return !disabledRules.contains(id); }

    // ---- Running reads. The top bar shows its spinner while one runs;
    // Escape or a click on it stops them all.
    bool busy() const { return running_ > 0; }
    // A stop flag for one read, shared with its worker.
    std::shared_ptr<std::atomic<bool>> beginRead();
    void endRead();
    void stopReads();

    // ---- Proposals. One solid (or, with the redaction tool set so, mosaic)
    // redaction per finding, named after its rule in the object panel,
    // added under one history entry and selected together, with the select
    // tool chosen so that the wrong ones can be clicked and deleted. Boxes
    // are clipped to the picture. The number added.
    int proposeRedactions(const std::vector<SecretFinding>& findings, QSize picture,
                          QRgb color, double blockSize, bool mosaic);

    // Opens a web address a code held, after the user's click only; the
    // desktop's browser unless set otherwise (tests).
    std::function<void(const QUrl&)> openWebAddress;

private:
    RoomAccess access_;
    int running_ = 0;
    std::vector<std::shared_ptr<std::atomic<bool>>> stops_;
};
