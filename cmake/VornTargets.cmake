# Shared build settings and helpers for the layer libraries and their tests.

add_library(vorn_options INTERFACE)
target_compile_options(vorn_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false -Wrestrict overlaps inside std::string at higher optimisation.
  target_compile_options(vorn_options INTERFACE -Wno-restrict)
endif()
if(VORN_WERROR)
  target_compile_options(vorn_options INTERFACE -Werror)
endif()
if(VORN_SANITIZE)
  # float-cast-overflow: a number from outside that does not fit the integer it becomes
  # (clang counts it under "undefined", GCC does not).
  target_compile_options(vorn_options INTERFACE -fsanitize=address,undefined,float-cast-overflow
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(vorn_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  target_compile_definitions(vorn_options INTERFACE VORN_SANITIZE=1)
endif()
if(VORN_FUZZ)
  target_compile_options(vorn_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VORN_FAULT_INJECTION)
  target_compile_definitions(vorn_options INTERFACE VORN_FAULT_INJECTION=1)
endif()
target_compile_definitions(vorn_options INTERFACE
  VORN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  VORN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VORN_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# A layer's own include path: <build>/include/<layer>/<layer> stands for the layer's folder,
# so that "<layer>/x.h" is found only by targets that link the layer (directly or through
# the layers above it). A file that includes a header of a layer its library does not
# link fails to compile.
function(vorn_layer_include target layer)
  set(dir ${PROJECT_BINARY_DIR}/include/${layer})
  if(NOT IS_SYMLINK ${dir}/${layer})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${dir}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# Refuses at configure time a layer library that links a layer library it may not use
# (VORN_USES_<layer>, set with the list of layers).
function(vorn_check_layer_links layer)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^vorn_(.+)$")
      string(REGEX REPLACE "_qt$" "" used ${CMAKE_MATCH_1})
      if(NOT used STREQUAL layer AND NOT used IN_LIST VORN_USES_${layer})
        message(FATAL_ERROR "vorn_${layer} may not link ${dep}: ${layer}/ may use only "
                            "${VORN_USES_${layer}}")
      endif()
    endif()
  endforeach()
endfunction()

# vorn_layer_library(<layer> SOURCES ... [DEPS ...])
# vorn_<layer> from the listed sources of the layer's folder.
function(vorn_layer_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  vorn_check_layer_links(${name} ${ARG_DEPS})
  add_library(vorn_${name} STATIC ${ARG_SOURCES})
  vorn_layer_include(vorn_${name} ${name})
  target_link_libraries(vorn_${name} PUBLIC vorn_options ${ARG_DEPS})
endfunction()

# vorn_qt_library(<layer> SOURCES ... [DEPS ...]): the widget part of a layer, from its
# qt/ folder; the headers are listed too, for moc.
function(vorn_qt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  vorn_check_layer_links(${name} ${ARG_DEPS})
  add_library(vorn_${name}_qt STATIC ${ARG_SOURCES})
  set_target_properties(vorn_${name}_qt PROPERTIES AUTOMOC ON)
  target_link_libraries(vorn_${name}_qt PUBLIC vorn_options Qt6::Widgets ${ARG_DEPS})
endfunction()

# Every test runs with an empty home folder of the build and without the user's XDG
# folders, so that it can write only in folders of its own (tests/CMakeLists.txt checks
# the home folder once the tests have run): the ENVIRONMENT list, the
# ENVIRONMENT_MODIFICATION list and the fixture of a test.
set(VORN_TEST_HOME ${PROJECT_BINARY_DIR}/tests/home)
set(VORN_TEST_RUNTIME ${PROJECT_BINARY_DIR}/tests/runtime)
set(VORN_TEST_UNSET_ENV "")
foreach(var IN ITEMS XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
        XDG_DOCUMENTS_DIR PULSE_SERVER)
  list(APPEND VORN_TEST_UNSET_ENV ${var}=unset:)
endforeach()
# The runtime folder of the desktop session is the build's too (Qt and GStreamer's ORC
# keep files there). Python keeps the byte code of the fixture writers in the build, not
# beside their sources. GStreamer and its PulseAudio client (behind the page's films and
# sounds) keep their plugin registry and their files in the build tree; films and
# sounds play to GStreamer's null audio sink, so no test probes a sound server (JACK's
# files in /dev/shm) or starts one. The fonts are the test kit's (cmake/TestFonts.cmake).
set(pulse ${PROJECT_BINARY_DIR}/tests/pulse)
file(WRITE ${pulse}/client.conf "autospawn = no\n")
set(VORN_TEST_ENV QT_QPA_PLATFORM=offscreen HOME=${VORN_TEST_HOME}
  XDG_RUNTIME_DIR=${VORN_TEST_RUNTIME}
  PYTHONPYCACHEPREFIX=${PROJECT_BINARY_DIR}/tests/pycache
  GST_REGISTRY=${PROJECT_BINARY_DIR}/tests/gstreamer-registry.bin
  GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX
  PULSE_CONFIG_PATH=${pulse} PULSE_STATE_PATH=${pulse} PULSE_RUNTIME_PATH=${pulse}
  PULSE_CLIENTCONFIG=${pulse}/client.conf)
if(VORN_GUI)
  include(${CMAKE_CURRENT_LIST_DIR}/TestFonts.cmake)
  list(APPEND VORN_TEST_ENV FONTCONFIG_FILE=${VORN_TEST_FONTCONFIG})
endif()
if(VORN_SANITIZE)
  # System libraries' process-lifetime caches (fontconfig behind Qt's fonts).
  list(APPEND VORN_TEST_ENV LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp)
endif()

# vorn_test_executable(<exe> SOURCES ... LABELS ... DEPS ... [ENV ...])
# One GoogleTest executable, every test labelled.
function(vorn_test_executable exe)
  cmake_parse_arguments(ARG "" "" "SOURCES;LABELS;DEPS;ENV" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE vorn_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test code itself needs no optimisation; it halves the build of the suite.
  target_compile_options(${exe} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  target_compile_definitions(${exe} PRIVATE
    VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VORN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VORN_PYTHON="${Python3_EXECUTABLE}")
  set(env ${VORN_TEST_ENV} ${ARG_ENV})
  # A parameterised case is named by its suite's name generator, never by the printed
  # bytes of its value (pointers and padding that change from build to build).
  gtest_discover_tests(${exe}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  # List values given through PROPERTIES are flattened on their way to the discovery
  # script ("core;tables" would become the label core and a property named tables):
  # set them from a file that CTest reads after the discovered test list.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${exe}_properties.cmake)
  file(WRITE ${props}
    "if(${exe}_TESTS)\n"
    "  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\" ENVIRONMENT \"${env}\"\n"
    "    ENVIRONMENT_MODIFICATION \"${VORN_TEST_UNSET_ENV}\" FIXTURES_REQUIRED vorn_test_home)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()
