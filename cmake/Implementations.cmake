# Libraries compile and link against interfaces only: tl_platform_api (the platform's
# headers) and tl_logging_api (the logging headers). Each executable names the
# implementations it runs on; the interfaces then pull them in after every library that
# needs them, so no implementation depends on the order of a link line.
#
#   tellvan_link_implementations(<executable> [PLATFORM <target>] [LOGGING <target>])
include_guard(GLOBAL)

function(tellvan_link_implementations target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PLATFORM;LOGGING" "")
  set_target_properties(${target} PROPERTIES TELLVAN_PLATFORM "${arg_PLATFORM}" TELLVAN_LOGGING "${arg_LOGGING}")
endfunction()
