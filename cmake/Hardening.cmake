# The hardening Debian gives its own packages, for every program built here:
# position-independent executables, a read-only relocation table bound at
# start-up (full RELRO), stack protector and stack clash protection, and
# fortified libc calls on optimised builds (_FORTIFY_SOURCE needs the
# optimiser to see buffer sizes). The sanitizer and fuzzing builds leave
# fortification out: their runtimes replace the same calls.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# A builder's own flags (dpkg-buildflags, say) may already set the level;
# defining it twice would be a warning, and warnings are errors here.
if(NOT VARNHOLT_SANITIZE AND NOT VARNHOLT_FUZZ AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
