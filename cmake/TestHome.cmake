# The tests' home and runtime folders: STEP=setup empties both before the tests (the
# runtime folder private, as a session's is) and notes the byte-code folders of the
# source tree; STEP=check fails when a test left anything in the home folder or wrote
# byte code into the source tree (a test writes only in temporary folders of its own
# and in the build).
# With GST_INSPECT (GStreamer's inspector; the widget tests play films and sounds),
# STEP=setup also brings the plugin registry named by the environment's GST_REGISTRY up
# to date, in the inspector's process, so that no test process has to scan the plugins.
#   cmake -DHOME=<folder> -DRUNTIME=<folder> -DSOURCE=<folder> -DSTEP=setup|check
#         [-DGST_INSPECT=<program>] -P TestHome.cmake
function(byte_code_folders out)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE "${SOURCE}" "${SOURCE}/*")
  list(FILTER tops EXCLUDE REGEX "^(build|\\..*)$")
  set(found "")
  foreach(top IN LISTS tops)
    if(IS_DIRECTORY "${SOURCE}/${top}")
      file(GLOB_RECURSE below LIST_DIRECTORIES true "${SOURCE}/${top}/*")
      list(FILTER below INCLUDE REGEX "/__pycache__$")
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# A build configured before these arguments existed would otherwise search and write
# from the file system's root.
foreach(var IN ITEMS HOME RUNTIME SOURCE)
  if(NOT IS_ABSOLUTE "${${var}}")
    message(FATAL_ERROR "TestHome.cmake needs -D${var}=<folder>: reconfigure the build")
  endif()
endforeach()
set(noted "${RUNTIME}/../source-byte-code.txt")
if(STEP STREQUAL "setup")
  file(REMOVE_RECURSE "${HOME}" "${RUNTIME}")
  file(MAKE_DIRECTORY "${HOME}" "${RUNTIME}")
  file(CHMOD "${RUNTIME}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  byte_code_folders(before)
  file(WRITE "${noted}" "${before}")
  if(GST_INSPECT)
    set(registry "$ENV{GST_REGISTRY}")
    if(NOT IS_ABSOLUTE "${registry}")
      message(FATAL_ERROR "TestHome.cmake needs GST_REGISTRY=<file> in its environment")
    endif()
    execute_process(COMMAND "${GST_INSPECT}" coreelements
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE said)
    if(failed OR NOT EXISTS "${registry}")
      message(FATAL_ERROR "GStreamer's plugin registry ${registry} could not be "
        "brought up to date (${GST_INSPECT}: ${failed}):\n${said}")
    endif()
  endif()
elseif(STEP STREQUAL "check")
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${HOME}" "${HOME}/*")
  if(left)
    list(JOIN left "\n  " shown)
    message(FATAL_ERROR "Tests wrote into the home folder ${HOME}:\n  ${shown}")
  endif()
  set(before "")
  if(EXISTS "${noted}")
    file(READ "${noted}" before)
  endif()
  byte_code_folders(after)
  list(REMOVE_ITEM after ${before})
  if(after)
    list(JOIN after "\n  " shown)
    message(FATAL_ERROR "Tests wrote byte code into the source tree:\n  ${shown}")
  endif()
else()
  message(FATAL_ERROR "STEP must be setup or check")
endif()
