#include "ai/api_key_store.h"

#include "config.h"
#include "core/async.h"
#include "core/editor_error.h"

#include <QSettings>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("morvale-draw");

QSettings preferences() {
    return QSettings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
}

// Runs a job to its end; the job stays ours until then.
template <typename Job> QCoro::Task<> run(Job* job) {
    job->setAutoDelete(false);
    job->setKey(QLatin1String(apiKeyEntry));
    job->start();
    co_await async::signalOrDestroyed(job, &QKeychain::Job::finished);
}

// The stored key, or none when there is none or the store cannot be reached.
QCoro::Task<std::optional<QString>> readStoredKey() {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        co_return std::nullopt;
    }
    co_return job->textData();
}

std::optional<QString> preferenceKey() {
    const QVariant value = preferences().value(QLatin1String(apiKeyEntry));
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

QCoro::Task<std::optional<QString>> loadApiKey() {
    const std::optional<QString> stored = co_await readStoredKey();
    if (stored && !stored->isEmpty()) {
        co_return stored;
    }
    const std::optional<QString> older = preferenceKey();
    if (older && !older->isEmpty()) {
        co_return older;
    }
    co_return co_await MorvaleConfig::aiKey();
}

QCoro::Task<> saveApiKey(QString key) {
    if (key.isEmpty()) {
        co_await clearApiKey();
        co_return;
    }
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setTextData(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        throw EditorError(job->errorString());
    }
}

QCoro::Task<> clearApiKey() {
    {
        QSettings settings = preferences();
        settings.remove(QLatin1String(apiKeyEntry));
    }
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    co_await run(job.get());
    // Only a store that answers and refuses is a failure; one that cannot be
    // reached holds no key of ours to remove.
    switch (job->error()) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        throw EditorError(job->errorString());
    default:
        co_return;
    }
}
