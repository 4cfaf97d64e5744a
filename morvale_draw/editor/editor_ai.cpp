/*
 * Runs AI picture generation and keeps the key it needs. generateAndPlace checks the key, raises
 * the generating flag, awaits the picture, adds its price to the session cost, prepares the object
 * picture in a worker and places it, first making a canvas of the picture's size when there is
 * none. showGenerateDialog feeds it from the dialog's choice and turns failures into notices.
 * Settings saves or clears the key, and loadApiKeyAtStart fills it once unless Settings changed it
 * meanwhile. Each coroutine holds a QPointer guard and stops after an await once the state is no
 * longer attached.
 */
#include "ai/ai_client.h"
#include "ai/ai_placement.h"
#include "ai/ai_prices.h"
#include "ai/api_key_store.h"
#include "config.h"
#include "core/async.h"
#include "core/cancellation.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "raster/object_picture.h"
#include "raster/picture_limits.h"

namespace {

// Thrown by generateAndPlace before any state changes when the key is missing or empty.
const QString noKeyMessage =
    QStringLiteral("no OpenAI key (Settings, or ~/.config/morvale/ai.env)");

// The "Clear Key" button of the Settings dialog.
QCoro::Task<> clearKeyFromSettings(QPointer<EditorScreenState> guard) {
    // The store's failure is kept and shown after the try, and only while the state is still
    // attached, since the dialog can outlive it.
    std::optional<QString> problem;
    try {
        co_await clearApiKey();
    } catch (const EditorError& error) {
        problem = error.message();
    }
    if (problem && stillAttached(guard)) {
        guard->notify(QStringLiteral("Could not remove the stored key: ") + *problem);
    }
}

} // namespace

// Uses the model and quality last chosen in the generate dialog.
double EditorScreenState::estimateAICost() const {
    return ::estimateAICost(aiModel, aiQuality);
}

QCoro::Task<double> EditorScreenState::generateAndPlace(QString prompt, QString model,
                                                        QString label, QString quality,
                                                        QString size, bool transparent,
                                                        bool asObject) {
    if (!apiKey || apiKey->isEmpty()) {
        throw EditorError(noKeyMessage);
    }
    const QString key = *apiKey;
    QPointer<EditorScreenState> guard(this);
    // A token whose cancel was already requested is replaced, or the new run would stop at once. A
    // token not yet requested is reused, so generations running together share it and
    // cancelGeneration stops all of them.
    if (!generationCancel_ || generationCancel_->requested()) {
        generationCancel_ = std::make_shared<Cancellation>();
    }
    // A local copy, so this run keeps its own token even if the member is replaced later.
    const CancellationPtr cancel = generationCancel_;
    generating = true;
    rebuild();
    // Every way out from here clears the flag, failures included.
    const auto finish = [guard] {
        if (guard) {
            guard->generating = false;
            guard->rebuild();
        }
    };

    double price = 0;
    try {
        std::optional<Raster> image =
            co_await generateAIImage(key, model, prompt, quality, size, transparent, cancel);
        // When the state has gone, the run returns without placing anything. It answers 0 before
        // the price is charged and the price after, as the later exits show.
        if (!stillAttached(guard)) {
            finish();
            co_return 0.0;
        }
        throwIfCancelled(cancel);
        if (!image) {
            throw EditorError(QStringLiteral("the AI image could not be decoded"));
        }
        // Charged once the picture arrives, before it is prepared or placed. A later failure still
        // leaves the price in sessionCost.
        price = aiPrice(model, quality);
        sessionCost += price;

        // The object's PNG and display copy take seconds for a large
        // picture: made in a worker.
        Raster picture = std::move(*image);
        // The worker uses the Raster captured by the lambda; the emptied optional no longer holds
        // the picture.
        image.reset();
        auto prepare = [picture]() { return makeObjectPicture(picture); };
        std::optional<ObjectPicture> made =
            co_await async::inWorkerUntilCancelled(this, cancel, std::move(prepare));
        if (!stillAttached(guard)) {
            finish();
            co_return price;
        }
        throwIfCancelled(cancel);
        // An empty result from the worker is treated as a cancellation.
        if (!made) {
            throw OperationCancelled();
        }
        if (!made->failure.isEmpty()) {
            throw EditorError(made->failure);
        }

        bool madeCanvas = false;
        // With no canvas, one is made with the picture's size and 3 channels, so the picture can
        // fill it.
        if (!baseImage) {
            const int width = picture.width();
            const int height = picture.height();
            auto whiteCanvas = [width, height]() { return Raster(width, height, 3); };
            std::optional<Raster> canvas =
                co_await async::inWorkerUntilCancelled(this, cancel, std::move(whiteCanvas));
            if (!stillAttached(guard)) {
                finish();
                co_return price;
            }
            throwIfCancelled(cancel);
            // A null raster means the canvas could not be allocated, reported with the
            // out-of-memory reason for that size.
            if (!canvas || canvas->isNull()) {
                throw EditorError(pictureOutOfMemoryReason(width, height));
            }
            // A picture may have arrived meanwhile; then it is placed on that.
            if (!baseImage) {
                baseImage = std::move(*canvas);
                // pendingFit asks the view to fit the new canvas.
                pendingFit = true;
                madeCanvas = true;
                co_await rebuildDisplayInWorker();
                if (!stillAttached(guard)) {
                    finish();
                    co_return price;
                }
            }
        }
        // Example: a freshly made canvas, or a request that is not an object, gives fraction 1.0;
        // an object placed on an existing canvas gives 0.6.
        const double fraction = madeCanvas || !asObject ? 1.0 : 0.6;
        const Edges place = placeAIImage(QSizeF(baseImage->width(), baseImage->height()),
                                         QSizeF(picture.width(), picture.height()), fraction);
        std::vector<PictureToPlace> placed;
        placed.push_back({QPointF(place.left, place.top), QPointF(place.right, place.bottom),
                          aiObjectLabel(label), std::move(made->png), std::move(made->display)});
        pictureArrivals().placePictureObjects(std::move(placed));
        async::releaseInWorker(std::move(picture));
        notify(QStringLiteral("Generated! $") + formatDollars(price) +
               QStringLiteral(" (session: $") + formatDollars(sessionCost) + QStringLiteral(")"));
    } catch (...) {
        finish();
        throw;
    }
    finish();
    co_return price;
}

void EditorScreenState::cancelGeneration() {
    // Only marks the shared token. The next generateAndPlace sees it requested and makes a fresh
    // one.
    if (generationCancel_) {
        generationCancel_->request();
    }
}

QCoro::Task<> EditorScreenState::showGenerateDialog() {
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const std::optional<GenerateChoice> choice = co_await ui()->askGenerate(aiModel, aiQuality);
    if (!stillAttached(guard) || !choice) {
        co_return;
    }
    // An empty prompt without a template does nothing, and the model and quality are not kept.
    if (choice->prompt.isEmpty() && !choice->aiTemplate) {
        co_return;
    }
    const GenerationRequest request = composeGeneration(*choice);
    // Kept even when the generation fails.
    aiModel = choice->model;
    aiQuality = choice->quality;
    rebuild();

    // A cancellation stays silent. An EditorError is prefixed with "Exception: ", and any other
    // std::exception shows its what() text.
    std::optional<QString> failure;
    try {
        co_await generateAndPlace(request.prompt, choice->model, request.label, choice->quality,
                                  request.size, request.transparent, request.asObject);
    } catch (const OperationCancelled&) {
        // Stopped by the user: nothing to report.
    } catch (const EditorError& error) {
        failure = QStringLiteral("Exception: ") + error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure && stillAttached(guard)) {
        notify(QStringLiteral("AI generation failed: ") + *failure);
    }
}

QCoro::Task<> EditorScreenState::showSettingsDialog() {
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // The Clear Key button runs clearKeyFromSettings, which reports its own failure through the
    // same guard.
    std::function<QCoro::Task<>()> clearKey = [guard] { return clearKeyFromSettings(guard); };
    const SettingsAnswer answer =
        co_await ui()->askSettings(apiKey.value_or(QString()), sessionCost, std::move(clearKey));
    if (!stillAttached(guard)) {
        co_return;
    }
    // Cancel changes nothing. Cleared drops only the key held in memory. Save goes on to store the
    // trimmed text.
    switch (answer.action) {
    case SettingsAnswer::Action::cancel:
        co_return;
    case SettingsAnswer::Action::cleared:
        apiKey.reset();
        rebuild();
        co_return;
    case SettingsAnswer::Action::save:
        break;
    }

    // An empty trimmed key is saved too. It leaves the editor without a key, and a failure is then
    // reported as a failed removal.
    const QString key = MorvaleConfig::trim(answer.key);
    std::optional<QString> problem;
    try {
        co_await saveApiKey(key);
    } catch (const EditorError& error) {
        problem = error.message();
    }
    if (!stillAttached(guard)) {
        co_return;
    }
    // A key the store could not keep still serves for this run.
    apiKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    rebuild();
    // The notice's wording depends on whether the save stored a key or removed one.
    if (problem) {
        notify((key.isEmpty() ? QStringLiteral("Could not remove the stored key: ")
                              : QStringLiteral("Could not store the key: ")) +
               *problem);
    }
}

QCoro::Task<> EditorScreenState::loadApiKeyAtStart() {
    QPointer<EditorScreenState> guard(this);
    // The key as it was before the lookup, compared afterwards to detect a change made in
    // Settings.
    const std::optional<QString> before = apiKey;
    std::optional<QString> key;
    try {
        key = co_await loadApiKey();
    } catch (const std::exception&) {
        // A lookup that fails as a whole leaves the editor without a key.
        key.reset();
    }
    // A key chosen in Settings meanwhile wins over the late answer.
    if (!stillAttached(guard) || apiKey != before) {
        co_return;
    }
    // An empty key from the store counts as no key.
    apiKey = key && !key->isEmpty() ? key : std::nullopt;
    rebuild();
}
