#pragma once

#include <QString>
#include <array>

// Dollars charged for one generated image, by model and quality.
struct AIPrice {
    const char* model;
    const char* quality;
    double dollars;
};

inline constexpr std::array<AIPrice, 6> aiPrices{{
    {"gpt-image-1-mini", "low", 0.005},
    {"gpt-image-1-mini", "medium", 0.011},
    {"gpt-image-1-mini", "high", 0.036},
    {"gpt-image-1", "low", 0.011},
    {"gpt-image-1", "medium", 0.042},
    {"gpt-image-1", "high", 0.167},
}};

// What a model and quality pair that the table does not list is charged.
inline constexpr double aiDefaultPrice = 0.005;

// The price of one request with this model and quality.
double aiPrice(const QString& model, const QString& quality);

// The editor's estimate for its next request, shown before anything is spent:
// the price of the model and quality last chosen.
double estimateAICost(const QString& aiModel, const QString& aiQuality);

// An amount in dollars with exactly three decimals and no "$" ("0.016").
QString formatDollars(double dollars);
