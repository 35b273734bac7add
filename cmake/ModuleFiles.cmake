# Lists the files that loading the window module maps, in the dynamic linker's order (its shared
# libraries, from ldd), then the engine's helper programs, one real path a line: the program asks
# for them all at once before it loads the module (platform/posix/window_loader.cpp).
#   cmake -DMODULE=<module> -DHELPERS=<folder of the engine's helper programs> -DOUTPUT=<list> -P ModuleFiles.cmake
execute_process(COMMAND ldd "${MODULE}" OUTPUT_VARIABLE linked RESULT_VARIABLE failed)
set(files "")
if(NOT failed)
  string(REGEX MATCHALL "=> (/[^ \n]+)" resolved "${linked}")
  foreach(entry IN LISTS resolved)
    string(REGEX REPLACE "^=> " "" path "${entry}")
    file(REAL_PATH "${path}" real)
    list(APPEND files "${real}")
  endforeach()
endif()
file(GLOB helpers "${HELPERS}/WebKitWebProcess" "${HELPERS}/WebKitNetworkProcess")
list(APPEND files ${helpers})
list(REMOVE_DUPLICATES files)
list(JOIN files "\n" text)
file(WRITE "${OUTPUT}.tmp" "${text}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
