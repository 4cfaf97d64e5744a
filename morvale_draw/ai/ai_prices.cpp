/*
 * Prices come from an exact model and quality match in aiPrices, else aiDefaultPrice.
 */
#include "ai/ai_prices.h"

double aiPrice(const QString& model, const QString& quality) {
    for (const AIPrice& price : aiPrices) {
        if (model == QLatin1String(price.model) && quality == QLatin1String(price.quality)) {
            return price.dollars;
        }
    }
    return aiDefaultPrice;
}

double estimateAICost(const QString& aiModel, const QString& aiQuality) {
    return aiPrice(aiModel, aiQuality);
}

// Always three decimals, so 0.1 prints as 0.100.
QString formatDollars(double dollars) {
    return QString::number(dollars, 'f', 3);
}
