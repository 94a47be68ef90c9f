# How the tools reach an operator's machine: `cmake --install` puts the two
# programs, their manual pages, bash completions and the package's documents
# (licence, changelog, cron and logrotate examples) under the prefix, and
# `cpack -G DEB` wraps the same files in a Debian package. Nothing else of the
# tree is installed: the test programs, the benchmarks and the demo generator
# have no install rule. build/varnholt-uninstall.cmake removes exactly these
# files again, from any prefix, however often it was installed to.
include(GNUInstallDirs)

set(VARNHOLT_PACKAGE varnholt-tools)
set(VARNHOLT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VARNHOLT_PACKAGE})
set(VARNHOLT_COMPLETIONSDIR ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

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

# The programs' own install rules live beside them; they land here.
list(APPEND VARNHOLT_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/useredit ${CMAKE_INSTALL_BINDIR}/daily)

varnholt_install_files(${CMAKE_INSTALL_MANDIR}/man1
  ${PROJECT_SOURCE_DIR}/man/useredit.1
  ${PROJECT_SOURCE_DIR}/man/daily.1)
varnholt_install_files(${VARNHOLT_COMPLETIONSDIR}
  ${PROJECT_SOURCE_DIR}/packaging/completions/useredit
  ${PROJECT_SOURCE_DIR}/packaging/completions/daily)
varnholt_install_files(${VARNHOLT_DOCDIR}/examples
  ${PROJECT_SOURCE_DIR}/packaging/examples/varnholt-daily.cron.d
  ${PROJECT_SOURCE_DIR}/packaging/examples/varnholt-daily.logrotate)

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

# cmake -P build/varnholt-uninstall.cmake [-D PREFIX=DIR]: removes the files
# above from PREFIX (default: the configured prefix, under $DESTDIR when set),
# then the package's own documentation directories if that leaves them empty.
list(JOIN VARNHOLT_INSTALLED_FILES ";" VARNHOLT_INSTALLED_FILES_TEXT)
file(WRITE ${PROJECT_BINARY_DIR}/varnholt-uninstall.cmake "\
if(NOT DEFINED PREFIX)
  set(PREFIX \"${CMAKE_INSTALL_PREFIX}\")
endif()
set(root \"\$ENV{DESTDIR}\${PREFIX}\")
foreach(file IN ITEMS ${VARNHOLT_INSTALLED_FILES_TEXT})
  if(EXISTS \"\${root}/\${file}\" OR IS_SYMLINK \"\${root}/\${file}\")
    file(REMOVE \"\${root}/\${file}\")
    message(STATUS \"Removed \${root}/\${file}\")
  endif()
endforeach()
# rmdir leaves a directory that still holds anything.
foreach(dir IN ITEMS ${VARNHOLT_DOCDIR}/examples ${VARNHOLT_DOCDIR})
  if(IS_DIRECTORY \"\${root}/\${dir}\")
    execute_process(COMMAND rmdir \"\${root}/\${dir}\" ERROR_QUIET)
  endif()
endforeach()
")
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/varnholt-uninstall.cmake
  COMMENT "Removing what cmake --install put under ${CMAKE_INSTALL_PREFIX}" VERBATIM)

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
  "files, and is made to run unattended from cron. Both work on the game's\n"
  "files in the current directory next to the running game, under advisory\n"
  "record locks.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Installed programs lose their debugging symbols; the build tree keeps them.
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
# programs need; without it, name the two libraries they link against.
find_program(VARNHOLT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VARNHOLT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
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
