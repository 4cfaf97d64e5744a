/*
 * Builds one generation request from the dialog's confirmed choice, putting a preset's text before
 * the typed prompt.
 */
#include "ai/ai_templates.h"

#include "ai/ai_placement.h"

GenerationRequest composeGeneration(const GenerateChoice& choice) {
    const AITemplate* preset = choice.aiTemplate;
    const QString templateText = preset ? QString::fromUtf8(preset->prompt) : QString();
    GenerationRequest request;
    // An empty template text, as Free Prompt has, leaves the typed prompt as it is, with no
    // leading space.
    request.prompt =
        templateText.isEmpty() ? choice.prompt : templateText + QLatin1Char(' ') + choice.prompt;
    request.asObject = preset ? preset->asObject : true;
    if (request.asObject) {
        request.prompt = framedAIPrompt(request.prompt);
    }
    request.size = preset ? QString::fromUtf8(preset->size) : QStringLiteral("1024x1024");
    request.transparent = preset ? preset->transparent : true;
    // The label is the typed prompt alone, without template text or framing.
    request.label = choice.prompt;
    return request;
}
