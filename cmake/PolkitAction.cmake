# The polkit action under which pkexec starts Tellvan: its id, the program it names and the
# file itself are all derived from the brand and the directory standing for drive C:, like
# the default Tellvan path the launcher starts (C:\<brand>\<brand>.exe translated to a
# native path). Included by the build; run with cmake -P by tests that need an action for a
# program at another place:
#   cmake -DBRAND_NAME=… -DDRIVE_C=… -DACTION_ID=… -DOUTPUT=… -P PolkitAction.cmake

set(TELLVAN_POLKIT_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../resources/polkit/tellvan.policy.in)

# The native path of C:\<brand>\<brand>.exe when drive C: is `drive_c`, written as the
# launcher's path translation writes it (no doubled or trailing slash).
function(tellvan_default_program_path out drive_c brand)
  string(REGEX REPLACE "/+$" "" root "${drive_c}")
  set(${out} "${root}/${brand}/${brand}.exe" PARENT_SCOPE)
endfunction()

function(tellvan_polkit_action_id out brand)
  string(TOLOWER "${brand}" lower)
  set(${out} "com.${lower}.tellvan.run" PARENT_SCOPE)
endfunction()

# Writes the action file `output` for the native path `program`.
function(tellvan_write_polkit_action_for_program output brand program action_id)
  set(BRAND_NAME "${brand}")
  set(TELLVAN_POLKIT_ACTION_ID "${action_id}")
  set(TELLVAN_POLKIT_ICON "tellvanlauncher")  # the launcher's icon in the icon theme
  set(TELLVAN_POLKIT_PROGRAM "${program}")
  configure_file(${TELLVAN_POLKIT_TEMPLATE} ${output} @ONLY)
endfunction()

# Writes the action file `output` for the program C:\<brand>\<brand>.exe on drive `drive_c`.
function(tellvan_write_polkit_action output brand drive_c action_id)
  tellvan_default_program_path(program "${drive_c}" "${brand}")
  tellvan_write_polkit_action_for_program("${output}" "${brand}" "${program}" "${action_id}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(required BRAND_NAME DRIVE_C ACTION_ID OUTPUT)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "PolkitAction.cmake: -D${required}=… is required")
    endif()
  endforeach()
  tellvan_write_polkit_action("${OUTPUT}" "${BRAND_NAME}" "${DRIVE_C}" "${ACTION_ID}")
endif()
