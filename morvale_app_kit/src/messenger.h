#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

// Named channels between the host program and the programs it runs. A call
// carries a method name and arguments; it is answered exactly once with a
// result, an error or "not implemented". Values are copied across; nothing is
// shared. Everything runs on the UI thread.
//
// This header is all that the host and the editor library have in common: the
// library is loaded at run time and links against nothing of the host, so the
// messenger crosses as this interface.

struct MethodCall {
    QString method;
    // Null when the call has no arguments.
    QVariant arguments;
};

struct ChannelAnswer {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    QVariant value;   // success
    QString code;     // error
    QString message;  // error
    QVariant details; // error; null when there are none

    static ChannelAnswer success(QVariant value) {
        ChannelAnswer answer;
        answer.kind = Kind::success;
        answer.value = std::move(value);
        return answer;
    }
    static ChannelAnswer error(QString code, QString message, QVariant details = {}) {
        ChannelAnswer answer;
        answer.kind = Kind::error;
        answer.code = std::move(code);
        answer.message = std::move(message);
        answer.details = std::move(details);
        return answer;
    }
    static ChannelAnswer notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

// The answer handle given to a channel's handler. Copies share one answer:
// the first answer is delivered and later ones are dropped. When the last
// copy goes away unanswered (a handler that forgot, a dialog torn down), the
// caller still hears back, with the error "NO_ANSWER", so no caller waits
// forever.
class Reply {
public:
    explicit Reply(std::function<void(ChannelAnswer)> deliver)
        : state_(std::make_shared<State>(std::move(deliver))) {}

    void success(QVariant value = {}) const { answer(ChannelAnswer::success(std::move(value))); }
    void error(QString code, QString message, QVariant details = {}) const {
        answer(ChannelAnswer::error(std::move(code), std::move(message), std::move(details)));
    }
    void notImplemented() const { answer(ChannelAnswer::notImplemented()); }
    void answer(ChannelAnswer answer) const { state_->deliverOnce(std::move(answer)); }
    bool answered() const { return state_->answered; }

private:
    struct State {
        explicit State(std::function<void(ChannelAnswer)> deliver) : deliver(std::move(deliver)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            deliverOnce(ChannelAnswer::error(QStringLiteral("NO_ANSWER"),
                                             QStringLiteral("The call was dropped unanswered")));
        }
        void deliverOnce(ChannelAnswer answer) {
            if (answered) {
                return;
            }
            answered = true;
            auto target = std::move(deliver);
            if (target) {
                target(std::move(answer));
            }
        }

        std::function<void(ChannelAnswer)> deliver;
        bool answered = false;
    };

    std::shared_ptr<State> state_;
};

using MethodHandler = std::function<void(const MethodCall& call, const Reply& reply)>;

class Messenger {
public:
    virtual ~Messenger() = default;

    // Installs the handler of `channel`, replacing an earlier one; an empty
    // handler removes it. Calls on a channel without a handler are answered
    // "not implemented".
    virtual void setHandler(const QString& channel, MethodHandler handler) = 0;

    // Sends `call` on `channel`. The handler runs in a later turn of the event
    // loop, and `onAnswer` runs exactly once, never inside send().
    virtual void send(const QString& channel, MethodCall call,
                      std::function<void(const ChannelAnswer&)> onAnswer) = 0;
};
