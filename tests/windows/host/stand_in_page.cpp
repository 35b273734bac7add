// Stands in for the page's script inside TellvanLauncher.exe, whose page never loads under
// Wine (no HTML engine): loaded into the launcher by call_as_the_page.exe's hook, it calls one
// method of window.external on the window's thread, as a script line runs there, with the
// external object reached as the control reaches it and real VARIANTs (stand_in_page.h).
#include <windows.h>
#include <oleauto.h>

#include <wrl/client.h>

#include "page_external.h"
#include "platform/win32/host_window.h"
#include "stand_in_page.h"

namespace {

using stand_in_page::PageCall;

HWND g_frame = nullptr;

// The frame keeps its HostWindow where the program's window procedure finds it.
const platform::win32::HostWindow* HostWindowOf(HWND frame) {
    return reinterpret_cast<const platform::win32::HostWindow*>(GetWindowLongPtrW(frame, GWLP_USERDATA));
}

void Call(PageCall& call) {
    Microsoft::WRL::ComPtr<IDispatch> external = page_external::ExternalOf(HostWindowOf(g_frame));
    if (!external) return;
    LPOLESTR names[] = {call.method};
    call.namesResult = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &call.dispid);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    call.invokeResult =
        external->Invoke(call.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    VariantClear(&result);
}

// A dispatched message of the window's loop, as the control runs the page's script.
void CALLBACK CallFromTheLoop(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HANDLE block = OpenFileMappingW(FILE_MAP_WRITE, FALSE, stand_in_page::kCallBlock);
    if (block == nullptr) return;
    auto* call = static_cast<PageCall*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, sizeof(PageCall)));
    if (call != nullptr) {
        Call(*call);
        InterlockedExchange(&call->answered, 1);
        UnmapViewOfFile(call);
    }
    CloseHandle(block);
}

}  // namespace

// Runs inside GetMessage on the window's thread. The system unloads a hook's library after
// each call: the library pins itself before it leaves the timer behind.
extern "C" __declspec(dllexport) LRESULT CALLBACK StandInPageHook(int code, WPARAM removal, LPARAM message) {
    static const UINT callMessage = RegisterWindowMessageW(stand_in_page::kCallMessage);
    auto* msg = reinterpret_cast<MSG*>(message);
    if (code == HC_ACTION && removal == PM_REMOVE && msg->message == callMessage && g_frame == nullptr) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&StandInPageHook), &self);
        g_frame = msg->hwnd;
        msg->message = WM_NULL;
        SetTimer(nullptr, 0, 0, CallFromTheLoop);
    }
    return CallNextHookEx(nullptr, code, removal, message);
}
