#pragma once

#include <QString>
#include <array>

// A preset of the generate dialog.
struct AITemplate {
    const char* label;
    const char* subtitle;
    // Put in front of the typed prompt; may be empty.
    const char* prompt;
    const char* size;
    // Informative only: generation uses the quality chosen in the dialog.
    const char* quality;
    bool transparent;
    // Framed and placed at 0.6 of the canvas as an object; otherwise the
    // picture is fitted to the whole canvas.
    bool asObject;
};

inline constexpr std::array<AITemplate, 8> aiTemplates{{
    {"Logo", "Business logo",
     "Minimal vector-style logo on transparent background, clean edges, professional.", "1024x1024",
     "low", true, true},
    {"App Icon", "iOS/Android/macOS icon",
     "App icon, rounded square safe area, simple bold design, transparent background.", "1024x1024",
     "low", true, true},
    {"Illustration", "Flat illustration",
     "Clean flat illustration, modern style, transparent background.", "1024x1024", "low", true,
     true},
    {"Avatar", "Profile picture",
     "Professional avatar illustration, centered face/bust, clean circular crop area, "
     "transparent background.",
     "1024x1024", "low", true, true},
    {"Social Post", "Social media graphic",
     "Social media graphic, vibrant colors, eye-catching, leave clear space for text overlay.",
     "1024x1024", "low", false, false},
    {"Web Hero", "Website banner",
     "Website hero banner, professional photography style, subtle, leave text space on left.",
     "1536x1024", "low", false, false},
    {"Pattern", "Repeating texture", "Seamless repeating pattern, tileable in all directions.",
     "1024x1024", "low", false, false},
    {"Free Prompt", "Custom generation", "", "1024x1024", "low", true, true},
}};

// Model ids and qualities offered by the dialog, with their shown names.
struct AIChoice {
    const char* id;
    const char* shown;
};

inline constexpr std::array<AIChoice, 2> aiModelChoices{{
    {"gpt-image-1-mini", "Mini"},
    {"gpt-image-1", "Standard"},
}};

inline constexpr std::array<AIChoice, 3> aiQualityChoices{{
    {"low", "Low"},
    {"medium", "Medium"},
    {"high", "High"},
}};

// What the generate dialog answers when confirmed.
struct GenerateChoice {
    // Points into aiTemplates; null when none was chosen.
    const AITemplate* aiTemplate = nullptr;
    // Exactly as typed.
    QString prompt;
    QString model;
    QString quality;
};

// What one confirmed choice asks the generation for.
struct GenerationRequest {
    QString prompt;
    QString label;
    QString size;
    bool transparent = true;
    bool asObject = true;
};

// The template's text in front of the typed prompt, framed when the picture
// becomes an object; no template behaves as "Free Prompt".
GenerationRequest composeGeneration(const GenerateChoice& choice);
