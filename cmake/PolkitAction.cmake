# The polkit action under which pkexec starts Tellvan: its id comes from the brand, the
# program it names is the one the installed desktop entries start (cmake/InstallLayout.cmake).

set(TELLVAN_POLKIT_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../resources/polkit/tellvan.policy.in)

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
