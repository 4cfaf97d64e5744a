#include "ai/ai_client.h"
#include "ai/ai_placement.h"
#include "ai/ai_prices.h"
#include "ai/api_key_store.h"
#include "config.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "raster/png_codec.h"

namespace {

const QString noKeyMessage =
    QStringLiteral("no OpenAI key (Settings, or ~/.config/morvale/ai.env)");

// The "Clear Key" button of the Settings dialog.
QCoro::Task<> clearKeyFromSettings(QPointer<EditorScreenState> guard) {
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
            co_await generateAIImage(key, model, prompt, quality, size, transparent);
        if (!stillAttached(guard)) {
            finish();
            co_return 0.0;
        }
        if (!image) {
            throw EditorError(QStringLiteral("the AI image could not be decoded"));
        }
        price = aiPrice(model, quality);
        sessionCost += price;
        const QByteArray png = encodePng(*image);

        bool madeCanvas = false;
        if (!baseImage) {
            baseImage = Raster(image->width(), image->height(), 3);
            pendingFit = true;
            madeCanvas = true;
            co_await rebuildDisplay();
            if (!stillAttached(guard)) {
                finish();
                co_return price;
            }
        }
        pushUndo();
        const double fraction = madeCanvas || !asObject ? 1.0 : 0.6;
        const Edges place = placeAIImage(QSizeF(baseImage->width(), baseImage->height()),
                                         QSizeF(image->width(), image->height()), fraction);
        auto object = std::make_shared<DrawObject>(
            ObjectType::image, QPointF(place.left, place.top), QPointF(place.right, place.bottom),
            palette::transparent, 3.0, aiObjectLabel(label), png);
        object->getUiImage();
        objects.push_back(object);
        selectedId = object->id;
        tool = Tool::select;
        unsavedChanges = true;
        rebuild();
        notify(QStringLiteral("Generated! $") + formatDollars(price) +
               QStringLiteral(" (session: $") + formatDollars(sessionCost) + QStringLiteral(")"));
    } catch (...) {
        finish();
        throw;
    }
    finish();
    co_return price;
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
    if (choice->prompt.isEmpty() && !choice->aiTemplate) {
        co_return;
    }
    const GenerationRequest request = composeGeneration(*choice);
    // Kept even when the generation fails.
    aiModel = choice->model;
    aiQuality = choice->quality;
    rebuild();

    std::optional<QString> failure;
    try {
        co_await generateAndPlace(request.prompt, choice->model, request.label, choice->quality,
                                  request.size, request.transparent, request.asObject);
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
    std::function<QCoro::Task<>()> clearKey = [guard] { return clearKeyFromSettings(guard); };
    const SettingsAnswer answer =
        co_await ui()->askSettings(apiKey.value_or(QString()), sessionCost, std::move(clearKey));
    if (!stillAttached(guard)) {
        co_return;
    }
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
    if (problem) {
        notify((key.isEmpty() ? QStringLiteral("Could not remove the stored key: ")
                              : QStringLiteral("Could not store the key: ")) +
               *problem);
    }
}

QCoro::Task<> EditorScreenState::loadApiKeyAtStart() {
    QPointer<EditorScreenState> guard(this);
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
    apiKey = key && !key->isEmpty() ? key : std::nullopt;
    rebuild();
}
