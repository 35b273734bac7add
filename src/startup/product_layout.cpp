/*
 * Builds the paths by extending ProductDirectory, so changing that folder moves them all. The
 * drive is expected without a trailing backslash: "C:" gives C:\Quillon, while "C:\" would double
 * the separator.
 */
#include "startup/product_layout.h"

#include "startup/brand.h"

namespace product_layout {

std::wstring ProductDirectory(const std::wstring& drive) { return drive + L"\\" + std::wstring(BRAND_NAME_W); }

std::wstring LogsDirectory(const std::wstring& drive) { return ProductDirectory(drive) + L"\\logs"; }

std::wstring LogFilePrefix(const std::wstring& drive) { return LogsDirectory(drive) + L"\\launcher"; }

std::wstring MarkerFile(const std::wstring& drive) { return ProductDirectory(drive) + L"\\LauncherNeverRan.flag"; }

std::wstring DefaultTellvanExecutable(const std::wstring& drive) {
    return ProductDirectory(drive) + L"\\" + std::wstring(BRAND_NAME_W) + L".exe";
}

}  // namespace product_layout
