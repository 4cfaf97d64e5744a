/*
 * Keeps the editor's tool, per-tool colours, slider values, annotation switches, AI model and
 * quality, and reading languages and disabled rules in a QSettings store across runs. The
 * constructor restores first and only connects to the state's changed signal afterwards, so any
 * signal raised while restoring is not heard. After that, every change passes each value through
 * writeIfChanged. A stored value is taken back only while it still fits: a known tool name, a
 * palette colour, a number within the slider's range, a priced model and quality pair, an
 * installed language, an existing rule. Anything else leaves the state's own value.
 */
#include "editor/remembered_settings.h"

#include "ai/ai_prices.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"
#include "reading/secret_rules.h"
#include "reading/text_recognition.h"

namespace {

// Holds the tool's remembered name; toolNamed() turns it back, and an unknown name keeps the
// state's tool.
const QString toolSettingKey = QStringLiteral("editor/tool");
// The colour all tools shared before each kept its own: a tool without a
// colour of its own starts from it once.
const QString sharedColorKey = QStringLiteral("editor/color");
// Followed by the tool's remembered name.
const QString toolColorKeyPrefix = QStringLiteral("editor/tool_colors/");
const QString arrowFilledKey = QStringLiteral("editor/arrow_filled");
const QString strokeWidthKey = QStringLiteral("editor/stroke_width");
const QString brushSizeKey = QStringLiteral("editor/brush_size");
const QString blurStrengthKey = QStringLiteral("editor/blur_strength");
const QString pixelSizeKey = QStringLiteral("editor/pixel_size");
const QString textSizeKey = QStringLiteral("editor/text_size");
const QString markerSizeKey = QStringLiteral("editor/marker_size");
const QString highlighterWidthKey = QStringLiteral("editor/highlighter_width");
const QString redactMosaicKey = QStringLiteral("editor/redact_mosaic");
const QString aiModelKey = QStringLiteral("ai/model");
const QString aiQualityKey = QStringLiteral("ai/quality");
const QString readingLanguagesKey = QStringLiteral("reading/languages");
const QString rulesOffKey = QStringLiteral("reading/secret_rules_off");

// The stored number when it is one and lies in [low, high].
std::optional<double> numberIn(const QSettings& store, const QString& key, double low,
                               double high) {
    bool ok = false;
    const double value = store.value(key).toDouble(&ok);
    if (!ok || !(value >= low && value <= high)) {
        return std::nullopt;
    }
    return value;
}

bool knownModelAndQuality(const QString& model, const QString& quality) {
    // Model and quality must match within the same price row; a known model with another model's
    // quality is rejected.
    for (const AIPrice& price : aiPrices) {
        if (model == QLatin1String(price.model) && quality == QLatin1String(price.quality)) {
            return true;
        }
    }
    return false;
}

// A palette colour stored under `key`, if there is one.
std::optional<QRgb> paletteColor(const QSettings& store, const QString& key) {
    bool ok = false;
    // Colours are stored as hexadecimal text without a prefix, as remember() writes them with
    // QString::number(..., 16). A value that parses but is not one of the palette's colours is
    // rejected.
    const QRgb color = QRgb(store.value(key).toString().toUInt(&ok, 16));
    if (!ok) {
        return std::nullopt;
    }
    for (const auto& named : palette::colors) {
        if (named.value == color) {
            return color;
        }
    }
    return std::nullopt;
}

QString toolColorKey(const ToolRow& row) {
    return toolColorKeyPrefix + QLatin1String(row.rememberedName);
}

// Comparing with the stored value first keeps the many changed signals from rewriting every key
// each time.
template <typename Value> void writeIfChanged(QSettings& store, const QString& key, Value value) {
    const QVariant wanted = QVariant::fromValue(value);
    if (store.value(key) != wanted) {
        store.setValue(key, wanted);
    }
}

} // namespace

// Parented to the state, so it is destroyed together with it.
RememberedSettings::RememberedSettings(EditorScreenState& state)
    : QObject(&state), state_(state),
      store_(QStringLiteral("morvale"), QStringLiteral("morvale-draw")) {
    restore();
    connect(&state_, &EditorScreenState::changed, this, &RememberedSettings::remember);
}

void RememberedSettings::restore() {
    if (const std::optional<Tool> tool = toolNamed(store_.value(toolSettingKey).toString())) {
        state_.tool = *tool;
    }
    const std::optional<QRgb> shared = paletteColor(store_, sharedColorKey);
    // Only tools whose sidebar shows a colour keep one.
    for (const ToolRow& row : toolCatalog) {
        if (!row.shows(sidebar::color)) {
            continue;
        }
        QRgb& color = state_.toolColors[std::size_t(row.tool)];
        if (const std::optional<QRgb> own = paletteColor(store_, toolColorKey(row))) {
            color = *own;
        } else if (shared && row.tool != Tool::highlighter) {
            color = *shared;
        }
    }
    // Runs after the per-tool colours are filled, so the current colour follows the restored tool.
    if (state_.usesColor()) {
        state_.color = state_.toolColors[std::size_t(state_.tool)];
    }
    // The ranges of the sidebar's sliders.
    if (const auto value = numberIn(store_, strokeWidthKey, 1, 20)) {
        state_.strokeWidth = *value;
    }
    if (const auto value = numberIn(store_, brushSizeKey, 5, 100)) {
        state_.brushSize = *value;
    }
    if (const auto value = numberIn(store_, blurStrengthKey, 1, 30)) {
        state_.blurStrength = *value;
    }
    if (const auto value = numberIn(store_, pixelSizeKey, 4, 40)) {
        // Truncated toward zero: a stored 12.7 becomes 12.
        state_.pixelSize = int(*value);
    }
    if (const auto value = numberIn(store_, textSizeKey, 12, 200)) {
        state_.annotations().textSize = *value;
    }
    if (const auto value = numberIn(store_, markerSizeKey, 16, 120)) {
        state_.annotations().markerSize = *value;
    }
    if (const auto value = numberIn(store_, highlighterWidthKey, 8, 60)) {
        state_.annotations().highlighterWidth = *value;
    }
    // Checked with contains(), because a missing key reads as false and would override the
    // default.
    if (store_.contains(redactMosaicKey)) {
        state_.annotations().redactMosaic = store_.value(redactMosaicKey).toBool();
    }
    if (store_.contains(arrowFilledKey)) {
        state_.annotations().arrowFilled = store_.value(arrowFilledKey).toBool();
    }
    const QString model = store_.value(aiModelKey).toString();
    const QString quality = store_.value(aiQualityKey).toString();
    if (knownModelAndQuality(model, quality)) {
        state_.aiModel = model;
        state_.aiQuality = quality;
    }
    // Only languages still installed, and rules that still exist.
    if (store_.contains(readingLanguagesKey)) {
        const QStringList installed = installedRecognitionLanguages();
        QStringList languages;
        for (const QString& language : store_.value(readingLanguagesKey).toStringList()) {
            if (installed.contains(language)) {
                languages << language;
            }
        }
        state_.reading().languages = languages;
    }
    // Always replaced, even when the key is missing, which turns every rule back on. Duplicate ids
    // collapse in the set.
    QSet<QString> rulesOff;
    for (const QString& id : store_.value(rulesOffKey).toStringList()) {
        for (const SecretRule& rule : secretRules()) {
            if (rule.id == id) {
                rulesOff.insert(id);
            }
        }
    }
    state_.reading().disabledRules = rulesOff;
    // One rebuild after every field is set.
    state_.rebuild();
}

void RememberedSettings::remember() {
    writeIfChanged(store_, toolSettingKey,
                   QString::fromLatin1(toolRow(state_.tool).rememberedName));
    // The current tool's colour may have been set without choosing it.
    if (state_.usesColor()) {
        state_.toolColors[std::size_t(state_.tool)] = state_.color;
    }
    for (const ToolRow& row : toolCatalog) {
        if (row.shows(sidebar::color)) {
            writeIfChanged(store_, toolColorKey(row),
                           QString::number(state_.toolColors[std::size_t(row.tool)], 16));
        }
    }
    writeIfChanged(store_, strokeWidthKey, state_.strokeWidth);
    writeIfChanged(store_, brushSizeKey, state_.brushSize);
    writeIfChanged(store_, blurStrengthKey, state_.blurStrength);
    writeIfChanged(store_, pixelSizeKey, state_.pixelSize);
    writeIfChanged(store_, textSizeKey, state_.annotations().textSize);
    writeIfChanged(store_, markerSizeKey, state_.annotations().markerSize);
    writeIfChanged(store_, highlighterWidthKey, state_.annotations().highlighterWidth);
    writeIfChanged(store_, redactMosaicKey, state_.annotations().redactMosaic);
    writeIfChanged(store_, arrowFilledKey, state_.annotations().arrowFilled);
    writeIfChanged(store_, aiModelKey, state_.aiModel);
    writeIfChanged(store_, aiQualityKey, state_.aiQuality);
    writeIfChanged(store_, readingLanguagesKey, state_.reading().languages);
    // Sorted because a QSet's order is unspecified; an unchanged set then yields the same list,
    // and writeIfChanged skips the write.
    QStringList rulesOff = state_.reading().disabledRules.values();
    rulesOff.sort();
    writeIfChanged(store_, rulesOffKey, rulesOff);
}
