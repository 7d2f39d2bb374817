# Shared build settings and helpers for the layer libraries and their tests.

option(VORN_PCH "Precompile the most used headers" ON)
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
# The run-time assertions (core/assert.h) are on in the checked builds: the debug build,
# the sanitizer build (where CI runs every test) and the fuzz build. The release compiles
# them out: checked there, a broken promise would stop a panelist's run on the spot, and
# the tests that could reach one already ran where it aborts.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR VORN_SANITIZE OR VORN_FUZZ)
  set(VORN_ASSERTIONS ON)
  target_compile_definitions(vorn_options INTERFACE VORN_ASSERTIONS=1)
else()
  set(VORN_ASSERTIONS OFF)
endif()
target_compile_definitions(vorn_options INTERFACE
  VORN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  VORN_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VORN_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# Precompiled headers. The standard library headers most files include (and Qt's and the
# test framework's where a target uses them) are parsed once for a group of targets that
# compile with the same options, not once per file: parsing them was most of the build.
# A file that forgets one of them still compiles here; the compilers tell nothing else
# apart.
set(VORN_PCH_STD <algorithm> <array> <charconv> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstring> <functional> <map> <memory> <mutex> <optional> <span> <stdexcept> <string>
  <string_view> <unordered_map> <utility> <vector>)
set(VORN_PCH_QT <QApplication> <QDialog> <QFontMetrics> <QImage> <QKeyEvent> <QLabel>
  <QLineEdit> <QMenu> <QMouseEvent> <QPainter> <QPointer> <QPushButton> <QString> <QStyle>
  <QTimer> <QWidget>)
set(VORN_PCH_TEST <gtest/gtest.h> <filesystem> <fstream> <sstream>)
# vorn_precompile(<target> <group>): the first target of a group precompiles the group's
# headers, the others use what it made. The targets of a group must compile with the
# same optimisation and code model (GCC ignores a header made otherwise, clang refuses
# it): lib (static libraries), qt (their widget parts), test and qttest (test programs),
# exe (the one-file programs: tools, benchmarks, fuzz targets).
function(vorn_precompile target group)
  if(NOT VORN_PCH)
    return()
  endif()
  # GCC loses the system-header status of precompiled headers for the optimiser's
  # warnings: std::string code inlined into ours then reports false overruns
  # (-Warray-bounds, -Wstringop-overread). It precompiles only for the test programs,
  # which are not optimised.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT group MATCHES "test")
    return()
  endif()
  get_property(owner GLOBAL PROPERTY VORN_PCH_OWNER_${group})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  set_property(GLOBAL PROPERTY VORN_PCH_OWNER_${group} ${target})
  set(headers ${VORN_PCH_STD})
  if(group MATCHES "qt")
    list(APPEND headers ${VORN_PCH_QT})
  endif()
  if(group MATCHES "test")
    list(APPEND headers ${VORN_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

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
  vorn_precompile(vorn_${name} lib)
endfunction()

# vorn_qt_library(<layer> SOURCES ... [DEPS ...]): the widget part of a layer, from its
# qt/ folder; the headers are listed too, for moc.
function(vorn_qt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  vorn_check_layer_links(${name} ${ARG_DEPS})
  add_library(vorn_${name}_qt STATIC ${ARG_SOURCES})
  set_target_properties(vorn_${name}_qt PROPERTIES AUTOMOC ON)
  target_link_libraries(vorn_${name}_qt PUBLIC vorn_options Qt6::Widgets ${ARG_DEPS})
  vorn_precompile(vorn_${name}_qt qt)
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
# The plugin registry is brought up to date once, before the tests, by GStreamer's own
# inspector (cmake/TestHome.cmake), and no test process scans the plugins again: a scan
# whose helper process fails falls back to loading every plugin in the test's own
# process, with the libraries they need, whose initialisers the sanitizer build then
# reports as leaks.
if(VORN_GUI)
  find_program(VORN_GST_INSPECT gst-inspect-1.0 REQUIRED)
endif()
set(pulse ${PROJECT_BINARY_DIR}/tests/pulse)
file(WRITE ${pulse}/client.conf "autospawn = no\n")
set(VORN_TEST_ENV QT_QPA_PLATFORM=offscreen HOME=${VORN_TEST_HOME}
  XDG_RUNTIME_DIR=${VORN_TEST_RUNTIME}
  PYTHONPYCACHEPREFIX=${PROJECT_BINARY_DIR}/tests/pycache
  GST_REGISTRY=${PROJECT_BINARY_DIR}/tests/gstreamer-registry.bin GST_REGISTRY_UPDATE=no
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
  # The sanitizer runtime of clang 14 takes a dynamic thread-local block that happens to
  # start 16 bytes into a page for a header glibc has not written since 2.25, reads the
  # words before it as a range and, in the leak check at exit, dies scanning it ("Tracer
  # caught signal 11"): by chance, about once in a few hundred processes that loaded the
  # media libraries. Without the interception the check scans the static blocks only.
  list(APPEND VORN_TEST_ENV ASAN_OPTIONS=intercept_tls_get_addr=0)
endif()

# With VORN_TEST_SHARD_SIZE set (the sanitizer build), a test executable is run as a few
# CTest tests of about that many cases each (GoogleTest's shards) instead of one process
# per case: a process of the sanitizer build costs a third of a second to start, more than
# most cases. The cases are counted once the executable is built; a shard fails on a
# skipped case as scripts/test fails on a skipped test.
set(VORN_TEST_SHARD_SIZE 0 CACHE STRING
  "Cases per CTest test of a test executable (0: one CTest test per case)")
function(vorn_test_shards exe labels env)
  set(count ${CMAKE_CURRENT_BINARY_DIR}/${exe}_count.txt)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DOUT=${count}
            -P ${PROJECT_SOURCE_DIR}/cmake/TestCount.cmake
    VERBATIM)
  set(shards ${CMAKE_CURRENT_BINARY_DIR}/${exe}_shards.cmake)
  file(GENERATE OUTPUT ${shards} CONTENT
"if(NOT EXISTS [==[${count}]==])
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
  return()
endif()
file(READ [==[${count}]==] cases)
math(EXPR total \"(\${cases} + ${VORN_TEST_SHARD_SIZE} - 1) / ${VORN_TEST_SHARD_SIZE}\")
set(labels [==[${labels}]==])
set(unset [==[${VORN_TEST_UNSET_ENV}]==])
foreach(index RANGE 1 \${total})
  math(EXPR shard \"\${index} - 1\")
  set(env [==[${env}]==])
  list(APPEND env GTEST_TOTAL_SHARDS=\${total} GTEST_SHARD_INDEX=\${shard})
  add_test(${exe}/\${index}of\${total} [==[$<TARGET_FILE:${exe}>]==])
  set_tests_properties(${exe}/\${index}of\${total} PROPERTIES LABELS \"\${labels}\"
    ENVIRONMENT \"\${env}\" ENVIRONMENT_MODIFICATION \"\${unset}\"
    FIXTURES_REQUIRED vorn_test_home TIMEOUT 1800
    FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${shards})
endfunction()

# vorn_test_executable(<exe> [WIDGETS] [HEAVY] SOURCES ... LABELS ... DEPS ... [ENV ...])
# One GoogleTest executable, every test labelled. WIDGETS: it drives Qt widgets. HEAVY:
# its cases run for seconds each (more under the sanitizers), so each stays a CTest test
# of its own, run side by side, whatever VORN_TEST_SHARD_SIZE says.
function(vorn_test_executable exe)
  cmake_parse_arguments(ARG "WIDGETS;HEAVY" "" "SOURCES;LABELS;DEPS;ENV" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  # The test files of a program are compiled eight to a unit: the headers they share
  # (the test framework's, Qt's, the layers') are read once for eight, which takes the
  # test programs from nearly half of the build's compile time to under a third. So a
  # test file's own helpers (its anonymous namespace) must not share a name with those
  # of another file of the same program.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${exe} PRIVATE vorn_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test code itself needs no optimisation; it halves the build of the suite.
  target_compile_options(${exe} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  if(ARG_WIDGETS)
    vorn_precompile(${exe} qttest)
  else()
    vorn_precompile(${exe} test)
  endif()
  target_compile_definitions(${exe} PRIVATE
    VORN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VORN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VORN_PYTHON="${Python3_EXECUTABLE}")
  set(env ${VORN_TEST_ENV} ${ARG_ENV})
  # A light executable once more, whole, its cases in a shuffled order (GoogleTest takes
  # the seed from GTEST_RANDOM_SEED and prints it): no case may pass or fail by what ran
  # before it in the same process. Only on demand: ctest -C shuffled -L shuffled.
  if(NOT ARG_HEAVY)
    add_test(NAME ${exe}/shuffled COMMAND ${exe} --gtest_shuffle CONFIGURATIONS shuffled)
    set_tests_properties(${exe}/shuffled PROPERTIES LABELS shuffled ENVIRONMENT "${env}"
      ENVIRONMENT_MODIFICATION "${VORN_TEST_UNSET_ENV}" FIXTURES_REQUIRED vorn_test_home
      TIMEOUT 1800 FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  if(VORN_TEST_SHARD_SIZE GREATER 0 AND NOT ARG_HEAVY)
    vorn_test_shards(${exe} "${ARG_LABELS}" "${env}")
    return()
  endif()
  # A parameterised case is named by its suite's name generator, never by the printed
  # bytes of its value (pointers and padding that change from build to build).
  # A heavy program's case runs whole sessions many times over (the failing-disk sweeps
  # take minutes in the sanitizer build when the machine is busy): it gets more time.
  if(ARG_HEAVY)
    set(case_timeout 900)
  else()
    set(case_timeout 300)
  endif()
  gtest_discover_tests(${exe}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${case_timeout})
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
