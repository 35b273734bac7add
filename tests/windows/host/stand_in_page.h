// What call_as_the_page.exe and stand_in_page.dll share. The program hooks the library into
// the thread of TellvanLauncher.exe's window (a WH_GETMESSAGE hook: the system loads the
// library into the launcher), names the method in a block of shared memory and posts the
// window kCallMessage. The library, on the window's thread, calls window.external's method as
// the page's script calls it and writes what the object answered into the block.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace stand_in_page {

// The launcher's window (the program's own class) and the hook procedure the library exports.
constexpr wchar_t kFrameClass[] = L"TellvanLauncherHtmlControl";
constexpr char kHookProcedure[] = "StandInPageHook";
constexpr wchar_t kCallMessage[] = L"TellvanLauncherTests.CallAsThePage";
constexpr wchar_t kCallBlock[] = L"Local\\TellvanLauncherTests.PageCall";

struct PageCall {
    wchar_t method[64];  // called without arguments, as the page calls LaunchTellvan()
    HRESULT namesResult;
    DISPID dispid;
    HRESULT invokeResult;
    LONG answered;  // non-zero once Invoke has returned
};

}  // namespace stand_in_page
