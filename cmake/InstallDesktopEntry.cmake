# Run by `cmake --install` (install(SCRIPT)): writes vornp's desktop entry with the path
# the program is installed at, then, for a prefix installed in place (no DESTDIR), has
# the desktop refresh its MIME and application caches there when its tools exist.
# VORN_DESKTOP_TEMPLATE, VORN_BINDIR and VORN_DATADIR are set by the install code before.
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir IN ITEMS BINDIR DATADIR)
  if(IS_ABSOLUTE "${VORN_${dir}}")
    set(${dir} "${VORN_${dir}}")
  else()
    set(${dir} "${prefix}/${VORN_${dir}}")
  endif()
endforeach()

set(VORNP_PATH "${BINDIR}/vornp")
# A control character (a line break above all) cannot be written in the entry.
string(ASCII 1 first_control)
string(ASCII 31 last_control)
string(ASCII 127 delete)
if(VORNP_PATH MATCHES "[${first_control}-${last_control}${delete}]")
  message(FATAL_ERROR "The install path ${VORNP_PATH} holds control characters")
endif()
# Exec: the path quoted as one argument, then the desktop entry's string escapes, and
# a field-code % doubled (a backslash of the path is thus written four times).
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${VORNP_PATH}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(VORNP_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" VORNP_PATH "${VORNP_PATH}")

set(entry "$ENV{DESTDIR}${DATADIR}/applications/vornp.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VORN_DESKTOP_TEMPLATE}" "${entry}" @ONLY)

if("$ENV{DESTDIR}" STREQUAL "")
  foreach(step IN ITEMS "update-mime-database;mime" "update-desktop-database;applications")
    list(GET step 0 tool)
    list(GET step 1 folder)
    find_program(found_${tool} ${tool})
    if(found_${tool})
      execute_process(COMMAND ${found_${tool}} "${DATADIR}/${folder}" RESULT_VARIABLE failed
                      OUTPUT_QUIET ERROR_QUIET)
      if(failed)
        message(STATUS "${tool} ${DATADIR}/${folder} failed (${failed})")
      endif()
    endif()
  endforeach()
endif()
