#pragma once

#include "messenger.h"

#include <QList>
#include <QTest>
#include <memory>

// Every answer one call received, in order; a correct messenger gives one.
struct CallRecord {
    QList<ChannelAnswer> answers;
    bool answeredDuringSend = false;
};

// Sends a call and records its answers.
inline std::shared_ptr<CallRecord> sendCall(Messenger& messenger, const QString& channel,
                                            const QString& method, QVariant arguments = {}) {
    auto record = std::make_shared<CallRecord>();
    messenger.send(channel, MethodCall{method, std::move(arguments)},
                   [record](const ChannelAnswer& answer) { record->answers << answer; });
    record->answeredDuringSend = !record->answers.isEmpty();
    return record;
}

// Sends a call and waits for its first answer; then lets the loop run a
// little longer so a second answer would show.
inline ChannelAnswer callAndWait(Messenger& messenger, const QString& channel,
                                 const QString& method, QVariant arguments = {},
                                 std::shared_ptr<CallRecord>* keep = nullptr) {
    auto record = sendCall(messenger, channel, method, std::move(arguments));
    if (keep) {
        *keep = record;
    }
    if (!QTest::qWaitFor([&] { return !record->answers.isEmpty(); }, 10000)) {
        return ChannelAnswer::error(QStringLiteral("TEST_TIMEOUT"), QStringLiteral("no answer"));
    }
    QTest::qWait(20);
    if (record->answers.size() != 1) {
        return ChannelAnswer::error(QStringLiteral("TEST_ANSWERS"),
                                    QStringLiteral("%1 answers").arg(record->answers.size()));
    }
    return record->answers.first();
}
