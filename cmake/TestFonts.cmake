# The fonts of the tests: a fontconfig configuration of the build's own (FONTCONFIG_FILE
# of every test), so that a text measures and draws the same on every machine whatever
# fonts it has installed. It sees one folder, in which the build links the listed faces
# of the Debian packages scripts/deps installs (DejaVu for the toolkit's own texts,
# Liberation for the Windows faces pages name), and takes Debian's rendering and
# generic-family rules, but no system or user font folder and no alias another font
# package brings. Windows face names are left to the terminal's own substitutions, so
# the tests see those.
#
# VORN_TEST_FONT_ROOT: a folder that holds the same paths (for instance the packages
# unpacked with dpkg-deb -x), to try the suite on fonts that are not installed.
set(VORN_TEST_FONT_ROOT "" CACHE PATH "Folder under which the tests' font files are found (empty: /)")

set(vorn_test_font_files
  # fonts-dejavu-core
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf)
foreach(face IN ITEMS Sans Serif Mono)
  foreach(style IN ITEMS Regular Bold Italic BoldItalic)
    # fonts-liberation2
    list(APPEND vorn_test_font_files
      /usr/share/fonts/truetype/liberation2/Liberation${face}-${style}.ttf)
  endforeach()
endforeach()
# Debian's rules (fontconfig-config, fonts-dejavu-core) in the order of its conf.d,
# without 30-metric-aliases (Windows names), 50-user and 51-local.
set(vorn_test_font_rules
  /usr/share/fontconfig/conf.avail/10-hinting-slight.conf
  /usr/share/fontconfig/conf.avail/10-scale-bitmap-fonts.conf
  /usr/share/fontconfig/conf.avail/10-yes-antialias.conf
  /usr/share/fontconfig/conf.avail/11-lcdfilter-default.conf
  /etc/fonts/conf.avail/20-unhint-small-dejavu-sans-mono.conf
  /etc/fonts/conf.avail/20-unhint-small-dejavu-sans.conf
  /etc/fonts/conf.avail/20-unhint-small-dejavu-serif.conf
  /usr/share/fontconfig/conf.avail/40-nonlatin.conf
  /usr/share/fontconfig/conf.avail/45-generic.conf
  /usr/share/fontconfig/conf.avail/45-latin.conf
  /usr/share/fontconfig/conf.avail/48-spacing.conf
  /usr/share/fontconfig/conf.avail/49-sansserif.conf
  /etc/fonts/conf.avail/57-dejavu-sans-mono.conf
  /etc/fonts/conf.avail/57-dejavu-sans.conf
  /etc/fonts/conf.avail/57-dejavu-serif.conf
  /usr/share/fontconfig/conf.avail/60-generic.conf
  /usr/share/fontconfig/conf.avail/60-latin.conf
  /usr/share/fontconfig/conf.avail/65-nonlatin.conf
  /usr/share/fontconfig/conf.avail/70-no-bitmaps.conf
  /usr/share/fontconfig/conf.avail/90-synthetic.conf)

set(vorn_fonts_dir ${PROJECT_BINARY_DIR}/tests/fonts)
set(missing "")
file(REMOVE_RECURSE ${vorn_fonts_dir}/faces)
file(MAKE_DIRECTORY ${vorn_fonts_dir}/faces)
foreach(file IN LISTS vorn_test_font_files)
  set(found ${VORN_TEST_FONT_ROOT}${file})
  if(EXISTS ${found})
    get_filename_component(name ${file} NAME)
    file(CREATE_LINK ${found} ${vorn_fonts_dir}/faces/${name} SYMBOLIC)
  else()
    list(APPEND missing ${found})
  endif()
endforeach()
set(includes "")
foreach(file IN LISTS vorn_test_font_rules)
  if(EXISTS ${file})
    string(APPEND includes "  <include>${file}</include>\n")
  else()
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "The tests' fonts are missing (scripts/deps installs them):\n  ${shown}")
endif()
set(VORN_TEST_FONTCONFIG ${vorn_fonts_dir}/fonts.conf)
file(WRITE ${VORN_TEST_FONTCONFIG}
  "<?xml version=\"1.0\"?>\n"
  "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
  "<!-- Written by cmake/TestFonts.cmake: the fonts every test sees. -->\n"
  "<fontconfig>\n"
  "  <dir>${vorn_fonts_dir}/faces</dir>\n"
  "  <cachedir>${vorn_fonts_dir}/cache</cachedir>\n"
  "${includes}"
  "</fontconfig>\n")
