/*
 * Gathers the system and command-line details, starts logging with them, then runs the launcher
 * only if a marker file exists and can be deleted. Each marker thus admits one run, and a start
 * that finds none logs a line and ends. The exit code is 0 on every path, so a caller cannot tell
 * these outcomes apart by it.
 */
#include "entry/win_main.h"

#include <boost/log/trivial.hpp>

#include "launcher/run_launcher.h"
#include "logging/log_config.h"
#include "logging/narrow.h"
#include "platform/system.h"
#include "startup/brand.h"
#include "startup/command_line_parser.h"
#include "startup/os_version.h"
#include "startup/product_layout.h"
#include "startup/system_info.h"

int LauncherMain(InstanceHandle instance) {
    SystemInfo& system = SystemInfo::Instance();
    CommandLineParser& commandLine = CommandLineParser::Instance();

    const std::wstring logFilePrefix = product_layout::LogFilePrefix(system.GetSystemDrive());
    const bool joined = system.IsJoinedImprovementProgram();
    const std::wstring version = system.GetVersionString();
    const std::wstring serial = commandLine.GetSerialNumber();
    // Must come before the first log line below; its four values are read first because they set
    // up the log.
    LogConfig::Instance().Init(logFilePrefix, serial, version, joined);

    OsVersion osVersion;
    osVersion.Query();
    BOOST_LOG_TRIVIAL(info) << BRAND_NAME << "Launcher v." << NarrowForLog(version) << " starting on "
                            << NarrowForLog(osVersion.GetName()) << " through command ["
                            << NarrowForLog(platform::GetCommandLineW()) << "]";
    BOOST_LOG_TRIVIAL(info) << "Tellvan path in args is detected at [" << NarrowForLog(commandLine.GetTellvanPath())
                            << "]";

    // The marker goes before the window exists: however the run ends, it never shows again.
    const std::wstring marker = product_layout::MarkerFile(system.GetSystemDrive());
    if (system.FileExists(marker)) {
        // The launcher runs only after a successful delete; if the delete fails, the process ends
        // with no window and no further line here.
        if (platform::DeleteFileW(marker)) RunLauncher(instance);
    } else {
        // The Windows launcher's line, word for word ("was ran" included): log readers match it.
        BOOST_LOG_TRIVIAL(info) << BRAND_NAME
                                << "Launcher was ran in repetition. Ignoring this launch and exiting now...";
    }
    return 0;
}
