#pragma once

#include <QString>
#include <stdexcept>

// A failure that carries a message meant for the user (shown after a fixed
// prefix such as "Paste failed: ").
class EditorError : public std::runtime_error {
public:
    explicit EditorError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString& message() const { return message_; }

private:
    QString message_;
};
