# The compiler's and linker's protections for the program, as Debian and
# Fedora build theirs: the tool reads network input and holds a secret.
# Included from the top-level CMakeLists.txt; the program's targets link the
# interface target bq_authkey_hardening (src/CMakeLists.txt). The test
# programs go without: they are no release, and they may ignore what a
# fortified C library asks to be checked.
#
#   -fstack-protector-strong     a canary in every function with a local array
#                                or a local whose address is taken
#   -D_FORTIFY_SOURCE=3          checked forms of the C library's copies
#                                (2 where the C library knows no level 3)
#   -fstack-clash-protection     probes each page of a large stack frame
#                                (on Windows, where the system's ABI probes
#                                them anyway, left out)
#   -fcf-protection              branch targets and shadow-stack marks (x86)
#   PIE, -z relro, -z now        a position-independent program whose
#                                relocations are read-only once resolved,
#                                all of them at start
#   --dynamicbase, --high-entropy-va, --nxcompat
#                                ASLR, 64-bit ASLR and no executable data on
#                                Windows (binutils' defaults, made explicit)
#
# Each flag is tried first, compiled and linked, and left out with a message
# where the toolchain refuses it: MSYS2's or a newer mingw-w64 may differ
# from Debian's. The sanitizer and fuzzing builds go without: their own
# instrumentation checks more, and _FORTIFY_SOURCE needs an optimised build.
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

set(_hardening_default ON)
if(BQ_AUTHKEY_SANITIZE OR BQ_AUTHKEY_FUZZ OR MSVC)
  set(_hardening_default OFF)
endif()
option(BQ_AUTHKEY_HARDENING "Build with the stack protector, fortified sources, PIE and full RELRO"
       ${_hardening_default})
add_library(bq_authkey_hardening INTERFACE)
if(NOT BQ_AUTHKEY_HARDENING)
  return()
endif()

# A program that gets a canary, checked copies and a probed frame.
# (No backslash in it: the check reads its source as a CMake string.)
set(_hardening_probe [[
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
  char small[16];
  std::strncpy(small, argv[0], sizeof small - 1);
  small[sizeof small - 1] = 0;
  volatile char large[3 * 4096];
  large[argc] = small[0];
  std::printf("%s %d", small, large[argc]);
  return 0;
}
]])

# What has been accepted so far; each flag is tried together with these.
set(_hardening_compile)
set(_hardening_link)

# bq_authkey_harden(NAME COMPILE flags... LINK options...): takes the flags
# for the program's compiles and the options for its links when the probe
# compiles and links with them, beside those taken before, without a warning.
function(bq_authkey_harden name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMPILE;LINK")
  set(CMAKE_REQUIRED_QUIET ON)
  # _FORTIFY_SOURCE wants an optimised build, like the builds it is for.
  set(CMAKE_REQUIRED_FLAGS "-O2 -Werror")
  set(CMAKE_REQUIRED_DEFINITIONS ${_hardening_compile} ${arg_COMPILE})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_hardening_link} ${arg_LINK})
  check_cxx_source_compiles("${_hardening_probe}" BQ_AUTHKEY_HARDENING_${name})
  if(BQ_AUTHKEY_HARDENING_${name})
    set(_hardening_compile ${_hardening_compile} ${arg_COMPILE} PARENT_SCOPE)
    set(_hardening_link ${_hardening_link} ${arg_LINK} PARENT_SCOPE)
  else()
    message(STATUS "Hardening: the toolchain refuses ${arg_COMPILE} ${arg_LINK}; built without")
  endif()
endfunction()

# mingw-w64 keeps the canary's and the checked copies' code in GCC's libssp,
# which the driver links only when it sees the flag on the link line.
bq_authkey_harden(STACK_PROTECTOR COMPILE -fstack-protector-strong LINK -fstack-protector-strong)
# glibc 2.34 and GCC 12 know level 3 (sizes known only at run time);
# mingw-w64's headers stop at 2. Any level the compiler sets by itself goes.
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  set(_fortify_level 3)
else()
  set(_fortify_level 2)
endif()
bq_authkey_harden(FORTIFY COMPILE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${_fortify_level})
# Windows probes each page of a large frame itself (___chkstk_ms), and
# mingw-w64's GCC 12 fails with an internal error on the flag.
if(NOT WIN32)
  bq_authkey_harden(STACK_CLASH COMPILE -fstack-clash-protection)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  bq_authkey_harden(CF_PROTECTION COMPILE -fcf-protection)
endif()

if(WIN32)
  bq_authkey_harden(WINDOWS_ASLR LINK -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
else()
  check_pie_supported(LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(STATUS "Hardening: the toolchain cannot link a position-independent program")
  endif()
  bq_authkey_harden(RELRO_NOW LINK -Wl,-z,relro -Wl,-z,now)
endif()

string(JOIN " " _hardening_all ${_hardening_compile} ${_hardening_link})
message(STATUS "Hardening: ${_hardening_all}")
# An unoptimised build leaves _FORTIFY_SOURCE out, as glibc would warn.
list(TRANSFORM _hardening_compile REPLACE "^(-[UD]_FORTIFY_SOURCE.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
target_compile_options(bq_authkey_hardening INTERFACE ${_hardening_compile})
target_link_options(bq_authkey_hardening INTERFACE ${_hardening_link})
