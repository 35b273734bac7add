// The page's call to window.external whose answer waits (Window::AnswerPageCallAfter).
// The page's script posts each call as a synchronous request to the res: scheme, so the
// page's web process waits until that request is finished, while this process is free.
// The scheme handler brackets every call: when the method asked for a hold during the
// call, the handler keeps the request's reply here instead of sending it, and Release
// sends it. Until then the window drops input and close requests (Holding). What is to
// happen only once the page has the call's answer (AfterAnswer) goes with its reply.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace platform::gtk {

class PageCallHold {
public:
    using Reply = std::function<void()>;
    using Action = std::function<void()>;

    PageCallHold() = default;
    PageCallHold(const PageCallHold&) = delete;
    PageCallHold& operator=(const PageCallHold&) = delete;
    // A reply still kept is sent: the page's process goes on to its end with the window.
    ~PageCallHold() {
        if (m_reply) m_reply();
    }

    void BeginCall() { m_inCall = true; }
    // Runs `action` once the page has the answer to the call in progress (the handler runs
    // what TakeAfterAnswer gives it when the engine has read the reply); outside a call, now.
    void AfterAnswer(Action action) {
        if (!m_inCall) return action();
        m_afterAnswer.push_back(std::move(action));
    }
    // What the call asked for with AfterAnswer, in its order (nothing if it asked for nothing).
    Action TakeAfterAnswer() {
        if (m_afterAnswer.empty()) return nullptr;
        return [actions = std::exchange(m_afterAnswer, {})] {
            for (const Action& action : actions) action();
        };
    }
    // After the call: keeps `reply` if a hold was asked for during the call; false if it
    // is to be sent now.
    bool KeepIfHeld(Reply reply) {
        m_inCall = false;
        if (!std::exchange(m_askedInCall, false)) return false;
        m_reply = std::move(reply);
        return true;
    }

    // From here until Release, the window takes nothing from the user.
    void Hold() {
        ++m_holds;
        m_askedInCall = m_inCall;
    }
    bool Holding() const { return m_holds > 0; }
    void Release() {
        if (m_holds > 0) --m_holds;
        if (Reply reply = std::exchange(m_reply, nullptr)) reply();
    }

private:
    bool m_inCall = false;
    bool m_askedInCall = false;
    int m_holds = 0;
    Reply m_reply;
    std::vector<Action> m_afterAnswer;
};

}  // namespace platform::gtk
