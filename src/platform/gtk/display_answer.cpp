/*
 * One connection attempt runs on a helper thread and reports through a shared probe; its report or
 * the time limit, whichever comes first, decides the answer.
 */
#include "platform/gtk/display_answer.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::gtk {
namespace {

struct XProbe {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    bool opened = false;
};

}  // namespace

std::string SilentReason(const std::string& who) {
    return who + " did not answer within " + std::to_string(kDisplayAnswerWait.count()) + " seconds";
}

XServerAnswer AskXServer() {
    // Shared ownership keeps the probe valid for a thread that finishes after the caller has timed
    // out and returned.
    const auto probe = std::make_shared<XProbe>();
    std::thread([probe] {
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr) XCloseDisplay(display);
        const std::lock_guard held(probe->lock);
        probe->answered = true;
        probe->opened = display != nullptr;
        probe->done.notify_one();
    }).detach();
    std::unique_lock held(probe->lock);
    // Testing `answered` covers a notification sent before the wait began, and spurious wake-ups.
    if (!probe->done.wait_for(held, kDisplayAnswerWait, [&] { return probe->answered; })) {
        return XServerAnswer::kSilent;
    }
    return probe->opened ? XServerAnswer::kAnswered : XServerAnswer::kRefused;
}

}  // namespace platform::gtk
