# Runs at install time (from cmake_install.cmake), when the final prefix is known: writes the
# launcher with the installed program's absolute path, so it starts the program even where
# the prefix's bin folder is not on PATH (a fresh ~/.local install), then installs it.
# Set by the caller: TC_LAUNCHER_TEMPLATE, TC_LAUNCHER_WORK_DIR, TC_IDENTIFIER, TC_BINDIR,
# TC_DATADIR.

if(IS_ABSOLUTE "${TC_BINDIR}")
  set(program "${TC_BINDIR}/tallowcrest")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${TC_BINDIR}/tallowcrest")
endif()

# An Exec argument with characters outside this plain set is quoted; inside the quotes
# `"`, backquote, `$` and `\` take a backslash, and the key's own string escaping then
# doubles every backslash. `%` starts a field code, so it is written twice.
string(REPLACE "%" "%%" exec "${program}")
if(NOT exec MATCHES "^[A-Za-z0-9_./+,:@=-]+$")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
set(TC_LAUNCHER_EXEC "${exec}")

# One work folder per prefix: installs of one build into two prefixes may run at once.
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(launcher "${TC_LAUNCHER_WORK_DIR}/${prefix_key}/${TC_IDENTIFIER}.desktop")
configure_file("${TC_LAUNCHER_TEMPLATE}" "${launcher}" @ONLY)
if(IS_ABSOLUTE "${TC_DATADIR}")
  set(applications "${TC_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${TC_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${launcher}")
