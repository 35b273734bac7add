// A pointer for a headless wlroots compositor (sway): the compositor's virtual-pointer
// protocol turns the lines read from standard input into pointer events.
//   virtual_pointer <layout width> <layout height>
//   move X Y | press | release      each answered with "ok" once the compositor has it
// While it runs the seat has a pointer, so clients get pointer events at all.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The interfaces of zwlr_virtual_pointer_unstable_v1, as its protocol description gives them.
extern const wl_interface kVirtualPointer;
// One entry per argument, null where the argument is no typed object. Five entries cover the
// longest request that uses it, motion_absolute with "uuuuu".
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointer};
const wl_interface* kCreateWithOutputTypes[] = {&wl_seat_interface, &wl_output_interface, &kVirtualPointer};
// A request's opcode is its position here, so the order must stay as the protocol has it. In the
// signatures u is an unsigned integer, i a signed one and f a fixed-point number.
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},   {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},   {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},       {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes}, {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 2, 9, kPointerRequests, 0, nullptr};
// In the signatures "?" lets the next argument be null, o is an object and n a new object's id; a
// leading 2 marks a request that exists from version 2 on. The type tables need one entry for each
// argument, in the same order.
const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", kNoTypes},
    {"create_virtual_pointer_with_output", "2?o?on", kCreateWithOutputTypes},
};
const wl_interface kVirtualPointerManager = {"zwlr_virtual_pointer_manager_v1", 2, 3, kManagerRequests, 0, nullptr};

// Positions in kPointerRequests: frame is the fifth entry, hence 4.
enum PointerRequest : std::uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4, kDestroy = 8 };

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

// Called once for each global the compositor announces. The first seat is kept, and both globals
// are bound at version 1, which the requests sent below stay within.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kVirtualPointerManager.name) == 0) {
        globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualPointerManager, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

// Milliseconds cut to the protocol's 32 bits, so the value wraps after about 49.7 days. The steady
// clock keeps event times from jumping back when the wall clock is set.
std::uint32_t Now() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <layout width> <layout height>\n";
        return 2;
    }
    const auto width = static_cast<std::uint32_t>(std::stoul(argv[1]));
    const auto height = static_cast<std::uint32_t>(std::stoul(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::cerr << "no Wayland display\n";
        return 1;
    }
    Globals globals;
    static const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &globals);
    // The registry's announcements are handled inside this call, so the globals are filled in only
    // once it returns.
    wl_display_roundtrip(display);
    if (globals.manager == nullptr) {
        std::cerr << "the compositor offers no virtual pointer\n";
        return 1;
    }
    // Opcode 0 is create_virtual_pointer. The last null holds the place of the new object's id,
    // which the library fills in. A null seat is allowed by the signature.
    wl_proxy* pointer = wl_proxy_marshal_flags(globals.manager, 0, &kVirtualPointer, 1, 0, globals.seat, nullptr);
    wl_display_roundtrip(display);
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "move") {
            std::uint32_t x = 0, y = 0;
            words >> x >> y;
            // The position is a fraction of the extent sent with it: x 640 with width 1280 is the
            // middle of the layout.
            wl_proxy_marshal_flags(pointer, kMotionAbsolute, nullptr, 1, 0, Now(), x, y, width, height);
        } else if (verb == "press" || verb == "release") {
            wl_proxy_marshal_flags(pointer, kButton, nullptr, 1, 0, Now(), std::uint32_t{BTN_LEFT},
                                   std::uint32_t{verb == "press" ? 1u : 0u});
        } else {
            std::cout << "unknown " << verb << std::endl;
            // Skips the frame and the "ok", since no event was sent.
            continue;
        }
        // The frame closes the group of events that belong together, so a move or a button change
        // is sent as a complete step.
        wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
        // Waits until the compositor has processed the requests, which is what "ok" promises to
        // the reader.
        wl_display_roundtrip(display);
        std::cout << "ok" << std::endl;
    }
    // The flag also frees the client's proxy, so the pointer must not be used after this.
    wl_proxy_marshal_flags(pointer, kDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
