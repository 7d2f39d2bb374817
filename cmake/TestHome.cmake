# The tests' home folder: STEP=setup empties it before the tests, STEP=check fails when
# a test left anything in it (a test writes only in temporary folders of its own).
#   cmake -DHOME=<folder> -DSTEP=setup|check -P TestHome.cmake
if(STEP STREQUAL "setup")
  file(REMOVE_RECURSE "${HOME}")
  file(MAKE_DIRECTORY "${HOME}")
elseif(STEP STREQUAL "check")
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${HOME}" "${HOME}/*")
  if(left)
    list(JOIN left "\n  " shown)
    message(FATAL_ERROR "Tests wrote into the home folder ${HOME}:\n  ${shown}")
  endif()
else()
  message(FATAL_ERROR "STEP must be setup or check")
endif()
