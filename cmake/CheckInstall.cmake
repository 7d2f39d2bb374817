# The install test: `cmake --install` of the build into a fresh prefix, then what a lab
# gets there: the three programs (which answer --version; vornp without loading libcurl,
# Qt Multimedia, Qt SVG, pxlib, shapelib, SQLite or the metafile libraries, which it loads
# when a run needs them),
# the media module, vornp's desktop entry (valid for desktop-file-validate, naming the
# installed program), its icon, the session package's MIME type and the manual pages
# (clean for groff), and nothing else.
#   cmake -DBUILD=<build folder> -DPREFIX=<folder> -DLIBDIR=<CMAKE_INSTALL_LIBDIR>
#         -DPYTHON=<python3> -P CheckInstall.cmake
function(fail)
  list(JOIN ARGN "" text)
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  fail("cmake --install failed:\n${out}")
endif()

set(expected
  bin/Halmset_en bin/Halmset_fr bin/vornp
  ${LIBDIR}/vorn/vorn_media.so
  share/applications/vornp.desktop
  share/icons/hicolor/scalable/apps/vornp.svg
  share/man/man1/Halmset_en.1 share/man/man1/Halmset_fr.1 share/man/man1/vornp.1
  share/mime/packages/vorn-vornportfile.xml)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
# The caches the desktop's tools make beside what was installed.
list(FILTER installed EXCLUDE REGEX "^share/mime/([^/]+|application/.*)$|/mimeinfo\\.cache$")
list(SORT installed)
if(NOT installed STREQUAL expected)
  fail("Installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(program IN ITEMS vornp Halmset_fr Halmset_en)
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY "${PREFIX}/bin/${program}" --version
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed OR NOT out MATCHES "^${program} [0-9]+\\.[0-9]+\\.[0-9]+\n$" OR err)
    fail("${program} --version: ${failed}\n${out}${err}")
  endif()
endforeach()

# The libraries a start loads (the dynamic loader's own list).
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files "${PREFIX}/bin/vornp" --version
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT err MATCHES "file=libQt6Widgets")
  fail("vornp --version under LD_DEBUG=files: ${failed}\n${err}")
endif()
if(err MATCHES "file=(libcurl[^ ]*|libQt6Multimedia[^ ]*|libQt6Svg[^ ]*|libpx[^ ]*|libshp[^ ]*|libsqlite3[^ ]*|libwmf[^ ]*|libemf2svg[^ ]*|libuemf[^ ]*)")
  fail("vornp loads ${CMAKE_MATCH_1} at its start")
endif()

set(entry "${PREFIX}/share/applications/vornp.desktop")
execute_process(COMMAND desktop-file-validate "${entry}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed OR out)
  fail("desktop-file-validate ${entry}: ${failed}\n${out}")
endif()
execute_process(COMMAND "${PYTHON}" -c
  "import sys, configparser as c; p = c.ConfigParser(interpolation=None); \
p.optionxform = str; p.read(sys.argv[1], encoding='utf-8'); e = p['Desktop Entry']; \
[print(k + '=' + e[k]) for k in ('Exec', 'TryExec', 'Icon', 'MimeType')]"
  "${entry}" RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(wanted "Exec=\"${PREFIX}/bin/vornp\" %f\nTryExec=${PREFIX}/bin/vornp\nIcon=vornp\n")
string(APPEND wanted "MimeType=application/x-vornportfile;\n")
if(failed OR NOT out STREQUAL wanted)
  fail("${entry}:\n${out}expected:\n${wanted}")
endif()

execute_process(COMMAND "${PYTHON}" -c
  "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); \
t = d.getElementsByTagName('mime-type')[0]; \
g = t.getElementsByTagName('glob')[0]; \
print(t.getAttribute('type'), g.getAttribute('pattern'))"
  "${PREFIX}/share/mime/packages/vorn-vornportfile.xml"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed OR NOT out STREQUAL "application/x-vornportfile *.spo\n")
  fail("The MIME package: ${failed}\n${out}")
endif()

foreach(page IN ITEMS vornp Halmset_fr Halmset_en)
  execute_process(COMMAND groff -man -ww -z "${PREFIX}/share/man/man1/${page}.1"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed OR out)
    fail("groff on ${page}.1: ${failed}\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
