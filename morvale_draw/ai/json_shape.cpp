/*
 * Scans the bytes once, following whether it is inside a string and keeping a stack of the closers
 * still owed, and reports the first outline fault found.
 */
#include "ai/json_shape.h"

#include <vector>

std::optional<QString> jsonOutlineFault(QByteArrayView json) {
    // The closing character each still-open bracket expects, innermost last.
    std::vector<char> open;
    const char* at = json.data();
    const char* const end = at + json.size();
    while (at != end) {
        const char c = *at++;
        if (c == '"') {
            // To the closing quote, past escaped characters.
            for (;;) {
                if (at == end) {
                    return QStringLiteral("a string runs to the end of the answer");
                }
                // Unsigned, so bytes of 0x80 and above, as in UTF-8 sequences, are not taken for
                // control characters below 0x20.
                const auto inside = static_cast<unsigned char>(*at++);
                if (inside == '"') {
                    break;
                }
                if (inside == '\\') {
                    if (at == end) {
                        return QStringLiteral("a string runs to the end of the answer");
                    }
                    // Skips the escaped character unchecked, so an escaped quote does not end the
                    // string.
                    ++at;
                } else if (inside < 0x20) {
                    return QStringLiteral("a control character inside a string");
                }
            }
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            // Brackets inside strings never reach here; for "{]" the stack expects '}', so ']' is
            // refused.
            if (open.empty() || open.back() != c) {
                return QStringLiteral("'%1' closes nothing that was opened").arg(QLatin1Char(c));
            }
            open.pop_back();
        }
    }
    if (!open.empty()) {
        return QStringLiteral("the answer ends before '%1'").arg(QLatin1Char(open.back()));
    }
    return std::nullopt;
}
