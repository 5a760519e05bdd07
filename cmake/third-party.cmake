# The licence texts that travel with the program, made at configure time
# from the list in packaging/third-party.cmake for the kind of build this is:
#   static    the release build of the .tar.gz and the .rpm (libraries linked in)
#   shared    the release build of the .deb (Debian's shared libraries)
#   windows   bq-authkey.exe (the .zip and the .msi)
# It makes:
#   THIRD-PARTY-NOTICES in the build folder: each library of this build with
#     its version, parts, licence and copyright notices, then the licence
#     texts, once each;
#   packaging/deb/copyright in a shared build: the .deb's machine-readable
#     copyright file;
#   BQ_AUTHKEY_PACKAGE_LICENSE: the program's licence and those of the
#     libraries in it, as one SPDX expression (the .rpm's License);
#   BQ_AUTHKEY_BUNDLED: "bundled(NAME) = VERSION" of each library linked in
#     (the .rpm's Provides, which tells tracking tools what is inside).
# The licence texts are files in packaging/licenses/, committed rather than
# taken from the build machine: MSYS2 has no /usr/share/common-licenses,
# minimal Debian images drop /usr/share/doc, and Debian's copyright files
# hold BSL-1.0's text only inside Boost's 50,000 lines.

set(BQ_AUTHKEY_LICENSES ${PROJECT_SOURCE_DIR}/packaging/licenses)
if(WIN32)
  set(BQ_AUTHKEY_BUILD_KIND windows)
elseif(BQ_AUTHKEY_STATIC_DEPS)
  set(BQ_AUTHKEY_BUILD_KIND static)
else()
  set(BQ_AUTHKEY_BUILD_KIND shared)
endif()

# The mingw-w64 runtime's version, from the header that states it.
set(BQ_AUTHKEY_MINGW_VERSION)
if(MINGW)
  find_file(BQ_AUTHKEY_MINGW_MAC_H _mingw_mac.h PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}
            NO_DEFAULT_PATH)
  if(BQ_AUTHKEY_MINGW_MAC_H)
    file(STRINGS ${BQ_AUTHKEY_MINGW_MAC_H} _parts REGEX "^#define __MINGW64_VERSION_(MAJOR|MINOR|BUGFIX) ")
    string(REGEX REPLACE "[^;]*MAJOR ([0-9]+)[^;]*;[^;]*MINOR ([0-9]+)[^;]*;[^;]*BUGFIX ([0-9]+).*" "\\1.\\2.\\3"
           BQ_AUTHKEY_MINGW_VERSION "${_parts}")
    if(NOT BQ_AUTHKEY_MINGW_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
      set(BQ_AUTHKEY_MINGW_VERSION)
    endif()
  endif()
endif()

# GCC's runtime libraries are in the program only when GCC builds it.
set(BQ_AUTHKEY_GCC_VERSION)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(BQ_AUTHKEY_GCC_VERSION ${CMAKE_CXX_COMPILER_VERSION})
endif()

find_program(BQ_AUTHKEY_DPKG_QUERY dpkg-query)
set_property(GLOBAL PROPERTY BQ_AUTHKEY_THIRD_PARTY)

# One entry of the list; see packaging/third-party.cmake for the fields.
function(bq_authkey_third_party id)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "NAME;VERSION;PARTS;PARTS_static;PARTS_shared;PARTS_windows;LICENSE;DEBIAN_LICENSE;DEBIAN_PACKAGE;DEBIAN_PACKAGE_windows;BUNDLED" "TEXTS;COPYRIGHT;IN")
  foreach(field NAME PARTS LICENSE DEBIAN_LICENSE TEXTS COPYRIGHT IN)
    if(NOT arg_${field})
      message(FATAL_ERROR "packaging/third-party.cmake: ${id} has no ${field}")
    endif()
  endforeach()
  foreach(text IN LISTS arg_TEXTS)
    if(NOT EXISTS ${BQ_AUTHKEY_LICENSES}/${text})
      message(FATAL_ERROR "packaging/third-party.cmake: ${id} names packaging/licenses/${text}, which is missing")
    endif()
  endforeach()
  if(NOT BQ_AUTHKEY_BUILD_KIND IN_LIST arg_IN)
    return()
  endif()
  # Not this toolchain's (another compiler's runtime), or not found: left
  # out, which scripts/package.sh does not let pass.
  if(NOT arg_VERSION)
    message(STATUS "Third-party notices: no version of ${arg_NAME} in this build; left out")
    return()
  endif()
  # The Debian package's own version, where the library comes from one.
  if(WIN32)
    set(arg_DEBIAN_PACKAGE "${arg_DEBIAN_PACKAGE_windows}")
  endif()
  set(debian)
  if(arg_DEBIAN_PACKAGE AND BQ_AUTHKEY_DPKG_QUERY)
    execute_process(COMMAND ${BQ_AUTHKEY_DPKG_QUERY} -W -f=\${Version} ${arg_DEBIAN_PACKAGE}
                    OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND version)
      set(debian "Debian's ${arg_DEBIAN_PACKAGE} ${version}")
    endif()
  endif()
  if(arg_PARTS_${BQ_AUTHKEY_BUILD_KIND})
    set(arg_PARTS "${arg_PARTS_${BQ_AUTHKEY_BUILD_KIND}}")
  endif()
  set_property(GLOBAL APPEND PROPERTY BQ_AUTHKEY_THIRD_PARTY ${id})
  foreach(field NAME VERSION PARTS LICENSE DEBIAN_LICENSE BUNDLED TEXTS COPYRIGHT)
    set_property(GLOBAL PROPERTY BQ_AUTHKEY_THIRD_PARTY_${id}_${field} "${arg_${field}}")
  endforeach()
  set_property(GLOBAL PROPERTY BQ_AUTHKEY_THIRD_PARTY_${id}_DEBIAN "${debian}")
endfunction()

include(${PROJECT_SOURCE_DIR}/packaging/third-party.cmake)
get_property(_ids GLOBAL PROPERTY BQ_AUTHKEY_THIRD_PARTY)
# Sets NAME, VERSION, DEBIAN, PARTS, LICENSE, DEBIAN_LICENSE, BUNDLED, TEXTS
# and COPYRIGHT to those of entry ID.
macro(_third_party id)
  foreach(_field NAME VERSION DEBIAN PARTS LICENSE DEBIAN_LICENSE BUNDLED TEXTS COPYRIGHT)
    get_property(${_field} GLOBAL PROPERTY BQ_AUTHKEY_THIRD_PARTY_${id}_${_field})
  endforeach()
endmacro()

# Writes OUTPUT with CONTENT only when it changes, so that what depends on it
# is not made again for nothing.
function(_bq_authkey_write output content)
  file(WRITE ${output}.new "${content}")
  configure_file(${output}.new ${output} COPYONLY)
  file(REMOVE ${output}.new)
endfunction()

set(_rule "------------------------------------------------------------------------\n")
if(BQ_AUTHKEY_BUILD_KIND STREQUAL "static")
  set(_how "The program bq-authkey of the .tar.gz and the .rpm holds code of the libraries\nbelow, linked in statically or compiled in from their headers; only the GNU C\nlibrary stays shared.")
elseif(BQ_AUTHKEY_BUILD_KIND STREQUAL "shared")
  set(_how "The program bq-authkey holds code of the libraries below, compiled in from\ntheir headers; their compiled parts are the system's shared libraries.")
else()
  set(_how "The program bq-authkey.exe holds code of the libraries below, linked in\nstatically or compiled in from their headers; beyond them it uses only the\nlibraries of Windows.")
endif()
set(_notices "Third-party notices of bq-authkey ${PROJECT_VERSION}\n\n${_how}\nEach is listed with the version built in, what of it the program holds, its\nlicence and its copyright notices; the licence texts follow the list. The\nprogram's own licence is in LICENSE.\n")
set(_texts)
set(BQ_AUTHKEY_PACKAGE_LICENSE MIT)
set(BQ_AUTHKEY_BUNDLED)
foreach(id IN LISTS _ids)
  _third_party(${id})
  string(APPEND _notices "\n${_rule}${NAME} ${VERSION}")
  if(DEBIAN)
    string(APPEND _notices " (${DEBIAN})")
  endif()
  string(JOIN ", " names ${TEXTS})
  string(APPEND _notices "\n  Holds:     ${PARTS}\n  Licence:   ${LICENSE} (texts below: ${names})\n")
  set(label "  Copyright:")
  foreach(line IN LISTS COPYRIGHT)
    string(APPEND _notices "${label} ${line}\n")
    set(label "            ")
  endforeach()
  list(APPEND _texts ${TEXTS})
  # The SPDX expression: each term once, the program's own first.
  string(REPLACE " AND " ";" terms "${LICENSE}")
  foreach(term IN LISTS terms)
    if(NOT " AND ${BQ_AUTHKEY_PACKAGE_LICENSE} AND " MATCHES " AND ${term} AND ")
      string(APPEND BQ_AUTHKEY_PACKAGE_LICENSE " AND ${term}")
    endif()
  endforeach()
  if(BUNDLED AND NOT BQ_AUTHKEY_BUILD_KIND STREQUAL "shared")
    list(APPEND BQ_AUTHKEY_BUNDLED "bundled(${BUNDLED}) = ${VERSION}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _texts)
foreach(text IN LISTS _texts)
  file(READ ${BQ_AUTHKEY_LICENSES}/${text} body)
  string(APPEND _notices "\n\n${_rule}${text}\n${_rule}\n${body}")
endforeach()
set(BQ_AUTHKEY_THIRD_PARTY_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES)
_bq_authkey_write(${BQ_AUTHKEY_THIRD_PARTY_NOTICES} "${_notices}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/third-party.cmake)
foreach(text IN LISTS _texts)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BQ_AUTHKEY_LICENSES}/${text})
endforeach()

# A licence text as a field of the copyright file: each line indented by
# one blank, an empty one as " .".
function(_bq_authkey_dep5_text text output)
  file(READ ${BQ_AUTHKEY_LICENSES}/${text} body)
  string(REGEX REPLACE "\n+$" "" body "${body}")
  string(REPLACE "\n" ";" lines "${body}")
  set(field)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+$" "" line "${line}")
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND field " ${line}\n")
  endforeach()
  set(${output} "${field}" PARENT_SCOPE)
endfunction()

# The .deb's copyright file (Debian's machine-readable format): the
# program's own source, then each library that its binary holds.
if(BQ_AUTHKEY_BUILD_KIND STREQUAL "shared")
  # Texts that every Debian system has in /usr/share/common-licenses are
  # pointed to, as Debian's own packages do; the others are given whole.
  set(_common_Apache-2.0 Apache-2.0)
  set(_common_GPL-3.0 GPL-3)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _own REGEX "^Copyright " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" _own "${_own}")
  set(_holders " ${_own}")
  set(_list)
  set(_licences "Expat")
  set(_licence_texts_Expat MIT)
  foreach(id IN LISTS _ids)
    _third_party(${id})
    string(APPEND _list "  - ${NAME} ${VERSION}: ${DEBIAN_LICENSE}; ${PARTS}.\n")
    foreach(line IN LISTS COPYRIGHT)
      string(APPEND _holders "\n ${line}")
    endforeach()
    if(NOT DEBIAN_LICENSE IN_LIST _licences)
      list(APPEND _licences "${DEBIAN_LICENSE}")
      string(MAKE_C_IDENTIFIER "${DEBIAN_LICENSE}" key)
      set(_licence_texts_${key} ${TEXTS})
    endif()
  endforeach()
  string(JOIN " and " _expression ${_licences})
  set(_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: bq-authkey
Upstream-Contact: ${BQ_AUTHKEY_CONTACT}
Source: ${PROJECT_HOMEPAGE_URL}
Copyright:
${_holders}
License: ${_expression}
Comment:
 The program's own source is under the Expat (MIT) licence. The program
 /usr/bin/bq-authkey also holds code of the libraries below, compiled in
 from their headers; their compiled parts are Debian's shared libraries.
 Each is named with the version built in:
 .
${_list}
Files: *
Copyright: ${_own}
License: Expat
")
  foreach(licence IN LISTS _licences)
    string(MAKE_C_IDENTIFIER "${licence}" key)
    string(APPEND _copyright "\nLicense: ${licence}\n")
    set(separator)
    foreach(text IN LISTS _licence_texts_${key})
      string(APPEND _copyright "${separator}")
      if(DEFINED _common_${text})
        string(APPEND _copyright " On Debian systems, the complete text of ${text} can be found in\n \"/usr/share/common-licenses/${_common_${text}}\".\n")
      else()
        _bq_authkey_dep5_text(${text} field)
        string(APPEND _copyright "${field}")
      endif()
      set(separator " .\n")
    endforeach()
  endforeach()
  set(BQ_AUTHKEY_DEB_COPYRIGHT ${PROJECT_BINARY_DIR}/packaging/deb/copyright)
  _bq_authkey_write(${BQ_AUTHKEY_DEB_COPYRIGHT} "${_copyright}")
endif()
