# How the tools reach an operator's machine: `cmake --install` puts the two
# programs and their manual pages under the prefix, and `cpack -G DEB` wraps
# the same files in a Debian package. Nothing else of the tree is installed:
# the test programs, the benchmarks and the demo generator have no install rule.
include(GNUInstallDirs)

install(FILES
  ${PROJECT_SOURCE_DIR}/man/useredit.1
  ${PROJECT_SOURCE_DIR}/man/daily.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnholt-tools)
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
set(CPACK_DEBIAN_PACKAGE_SECTION games)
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

# Debian ships manual pages compressed, and without a name or time stamp in
# the gzip header so that the same tree gives the same package. CPack runs
# this on its staging tree before it builds the archive; `cmake --install`
# keeps the pages plain.
set(VARNHOLT_COMPRESS_PAGES_SCRIPT ${PROJECT_BINARY_DIR}/CPackCompressManPages.cmake)
file(WRITE ${VARNHOLT_COMPRESS_PAGES_SCRIPT} [=[
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(VARNHOLT_GZIP gzip)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/man/man1/[^/]+\\.1$")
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
