# How the tools reach an operator's machine: `cmake --install` puts the two
# programs (stripped, unless VARNHOLT_INSTALL_STRIP is off), their manual
# pages, bash completions, the systemd service and timer of the daily
# change-over, and the package's documents (licence, changelog, cron,
# logrotate and timer examples) under the prefix, and `cpack -G DEB` wraps the
# same files in a Debian package. Nothing else of the tree is installed: the
# test programs, the benchmarks and the demo generator have no install rule.
# build/varnholt-uninstall.cmake removes exactly these files again, from any
# prefix, however often it was installed to, and the directories the install
# created.
include(GNUInstallDirs)

set(VARNHOLT_PACKAGE varnholt-tools)
set(VARNHOLT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNHOLT_PACKAGE})
set(VARNHOLT_COMPLETIONSDIR ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
# systemd reads units from /usr/lib/systemd/system (the package) and from
# /usr/local/lib/systemd/system (cmake --install as root).
set(VARNHOLT_UNITDIR lib/systemd/system)
set(VARNHOLT_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${VARNHOLT_COMPLETIONSDIR}
  ${VARNHOLT_DOCDIR}/examples ${VARNHOLT_UNITDIR})
set(VARNHOLT_INSTALL_RECORD_DIR ${PROJECT_BINARY_DIR}/varnholt-install-record)

# Every file installed, relative to the prefix, for the uninstall script.
set(VARNHOLT_INSTALLED_FILES "")

# varnholt_install_files(DESTINATION FILE...): installs FILEs (mode 644) and
# records where they land.
function(varnholt_install_files destination)
  install(FILES ${ARGN} DESTINATION ${destination})
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    list(APPEND VARNHOLT_INSTALLED_FILES ${destination}/${name})
  endforeach()
  set(VARNHOLT_INSTALLED_FILES "${VARNHOLT_INSTALLED_FILES}" PARENT_SCOPE)
endfunction()

# Before anything lands: which directories the install is about to create.
configure_file(${PROJECT_SOURCE_DIR}/cmake/record_install_directories.cmake.in
  ${PROJECT_BINARY_DIR}/varnholt-record-directories.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/varnholt-record-directories.cmake)

# An operator's programs carry no debugging symbols (the build tree keeps
# them). `cmake --install --strip` strips whatever this says.
if(VARNHOLT_INSTALL_STRIP)
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP ON)\nendif()")
endif()
install(TARGETS useredit daily RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(APPEND VARNHOLT_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/useredit ${CMAKE_INSTALL_BINDIR}/daily)

varnholt_install_files(${CMAKE_INSTALL_MANDIR}/man1
  ${PROJECT_SOURCE_DIR}/man/useredit.1
  ${PROJECT_SOURCE_DIR}/man/daily.1)
varnholt_install_files(${VARNHOLT_COMPLETIONSDIR}
  ${PROJECT_SOURCE_DIR}/packaging/completions/useredit
  ${PROJECT_SOURCE_DIR}/packaging/completions/daily)
varnholt_install_files(${VARNHOLT_DOCDIR}/examples
  ${PROJECT_SOURCE_DIR}/packaging/examples/varnholt-daily.cron.d
  ${PROJECT_SOURCE_DIR}/packaging/examples/varnholt-daily.logrotate
  ${PROJECT_SOURCE_DIR}/packaging/examples/varnholt-daily-time.conf)

# The service names the installed daily, which only the install knows.
configure_file(${PROJECT_SOURCE_DIR}/cmake/install_units.cmake.in ${PROJECT_BINARY_DIR}/varnholt-install-units.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/varnholt-install-units.cmake)
list(APPEND VARNHOLT_INSTALLED_FILES ${VARNHOLT_UNITDIR}/varnholt-daily@.service ${VARNHOLT_UNITDIR}/varnholt-daily@.timer)

# The package's copyright file, in Debian's machine-readable format, carries
# the licence text of LICENSE: everything after its copyright line, each line
# indented by one blank and empty lines written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VARNHOLT_LICENSE_LINES)
set(VARNHOLT_LICENSE_TEXT "")
set(VARNHOLT_IN_LICENSE_TEXT OFF)
foreach(line IN LISTS VARNHOLT_LICENSE_LINES)
  if(VARNHOLT_IN_LICENSE_TEXT)
    if(line STREQUAL "")
      string(APPEND VARNHOLT_LICENSE_TEXT " .\n")
    else()
      string(APPEND VARNHOLT_LICENSE_TEXT " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(VARNHOLT_COPYRIGHT "${CMAKE_MATCH_1}")
    set(VARNHOLT_IN_LICENSE_TEXT ON)
  endif()
endforeach()
if(NOT VARNHOLT_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) YEAR HOLDER' line")
endif()
string(REGEX REPLACE "^ \\.\n" "" VARNHOLT_LICENSE_TEXT "${VARNHOLT_LICENSE_TEXT}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${VARNHOLT_PACKAGE}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${VARNHOLT_COPYRIGHT}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  "${VARNHOLT_LICENSE_TEXT}")
# The changelog is installed plain; the package gets it compressed (below).
varnholt_install_files(${VARNHOLT_DOCDIR} ${PROJECT_BINARY_DIR}/copyright ${PROJECT_SOURCE_DIR}/packaging/changelog)

# cmake -P build/varnholt-uninstall.cmake [-D PREFIX=DIR]: see the script.
configure_file(${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake.in ${PROJECT_BINARY_DIR}/varnholt-uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/varnholt-uninstall.cmake
  COMMENT "Removing what cmake --install put under ${CMAKE_INSTALL_PREFIX}" VERBATIM)

# The install builds nothing by itself (cmake --install never does), and
# cpack builds only what it packages, the programs, before it installs them
# (cmake/cpack_build_programs.cmake.in), not every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_build_programs.cmake.in ${PROJECT_BINARY_DIR}/CPackBuildPrograms.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackBuildPrograms.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VARNHOLT_PACKAGE})
set(CPACK_PACKAGE_VENDOR "Varnholt tools maintainers")
set(CPACK_PACKAGE_CONTACT "Varnholt tools maintainers <maintainers@users.noreply.c-seed-a4d53fd1.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator tools for the Varnholt strategy game's files")
set(CPACK_PACKAGE_DESCRIPTION
  "useredit shows and changes the player records of a Varnholt game, one\n"
  "record at a time on a full terminal screen. daily is the game's daily\n"
  "change-over: it gives every player the day's turns and rotates the news\n"
  "files, and is made to run unattended from a systemd timer (shipped, not\n"
  "enabled) or from cron. Both work on the game's files in the current\n"
  "directory next to the running game, under advisory record locks.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Packaged programs lose their debugging symbols whatever VARNHOLT_INSTALL_STRIP says.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

find_program(VARNHOLT_DPKG dpkg)
if(VARNHOLT_DPKG)
  execute_process(COMMAND ${VARNHOLT_DPKG} --print-architecture
    OUTPUT_VARIABLE VARNHOLT_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE VARNHOLT_DPKG_STATUS)
  if(VARNHOLT_DPKG_STATUS EQUAL 0 AND VARNHOLT_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VARNHOLT_DEB_ARCH})
  endif()
endif()

# dpkg-shlibdeps (dpkg-dev) works out the exact library versions the
# programs need; without it, name the libraries they link against (libcsv,
# minizip, ISA-L and expat for useredit --apply, libxlsxwriter for its workbook
# list; pugixml is linked in whole).
find_program(VARNHOLT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VARNHOLT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libcsv3, libxlsxwriter4, libminizip1, libisal2, libexpat1")
endif()

# Debian ships manual pages and changelogs compressed, and without a name or
# time stamp in the gzip header so that the same tree gives the same package.
# CPack runs this on its staging tree before it builds the archive;
# `cmake --install` keeps them plain.
set(VARNHOLT_COMPRESS_PAGES_SCRIPT ${PROJECT_BINARY_DIR}/CPackCompressManPages.cmake)
file(WRITE ${VARNHOLT_COMPRESS_PAGES_SCRIPT} [=[
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(VARNHOLT_GZIP gzip)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/changelog")
list(FILTER pages INCLUDE REGEX "(/man/man1/[^/]+\\.1|/share/doc/[^/]+/changelog)$")
foreach(page IN LISTS pages)
  if(VARNHOLT_GZIP)
    execute_process(COMMAND ${VARNHOLT_GZIP} -9nf ${page} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${page} failed: ${status}")
    endif()
  else()
    # CMake's own gzip, for want of the tool; it stamps the time in the header.
    file(ARCHIVE_CREATE OUTPUT ${page}.gz PATHS ${page} FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    file(REMOVE ${page})
  endif()
endforeach()
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${VARNHOLT_COMPRESS_PAGES_SCRIPT})

include(CPack)
