# The Linux packages, included from the top-level CMakeLists.txt before
# include(CPack). Two release builds make them:
#   the `deb` preset (Debian's shared libraries)   the .deb, which then gets
#                                                  the system's security updates;
#   the `release` preset (libraries linked in)     the .rpm and a .tar.gz, for
#                                                  the distributions that take
#                                                  no .deb.
#
# Each package installs a component of its own, chosen per generator in
# packaging/cpack_generator.cmake:
#   .deb     component "deb": the texts Debian asks for (copyright file,
#            compressed README and changelog), and no LICENSE beside the
#            copyright file that holds it;
#   .rpm     the default components, as `cmake --install` installs them
#            (README, LICENSE and THIRD-PARTY-NOTICES in the doc folder);
#   .tar.gz  component "tarball": the binary, README.md, LICENSE,
#            THIRD-PARTY-NOTICES and the man page side by side.

set(BQ_AUTHKEY_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

# The man page, the changelogs and the man page's heading each name the
# release; a package that says another version than it has is a mistake.
file(STRINGS ${BQ_AUTHKEY_PACKAGING}/bq-authkey.1 _man_heading REGEX "^\\.TH ")
file(STRINGS ${BQ_AUTHKEY_PACKAGING}/debian/changelog _deb_entry LIMIT_COUNT 1)
file(STRINGS ${BQ_AUTHKEY_PACKAGING}/rpm/changelog _rpm_entry LIMIT_COUNT 1)
if(NOT _man_heading MATCHES "\"bq-authkey ${PROJECT_VERSION}\""
   OR NOT _deb_entry MATCHES "^bq-authkey \\(${PROJECT_VERSION}\\) "
   OR NOT _rpm_entry MATCHES " - ${PROJECT_VERSION}-1$")
  message(FATAL_ERROR "packaging/: the man page's heading and the newest entries of "
                      "debian/changelog and rpm/changelog must name version ${PROJECT_VERSION}")
endif()

# Debian and RPM systems keep man pages and changelogs compressed with
# gzip -9n: best compression, and no name or time stamp, so that the same
# text gives the same bytes.
find_program(BQ_AUTHKEY_GZIP gzip REQUIRED)
function(bq_authkey_gzip source output)
  cmake_path(GET output FILENAME plain)
  string(REGEX REPLACE "\\.gz$" "" plain "${plain}")
  cmake_path(GET output PARENT_PATH folder)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${plain}
    COMMAND ${BQ_AUTHKEY_GZIP} -9nf ${folder}/${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(_man_page ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/bq-authkey.1.gz)
set(_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/deb/changelog.gz)
# Debian compresses documents larger than 4 kB.
set(_readme ${CMAKE_CURRENT_BINARY_DIR}/packaging/deb/README.md.gz)
bq_authkey_gzip(${BQ_AUTHKEY_PACKAGING}/bq-authkey.1 ${_man_page})
bq_authkey_gzip(${BQ_AUTHKEY_PACKAGING}/debian/changelog ${_changelog})
bq_authkey_gzip(${PROJECT_SOURCE_DIR}/README.md ${_readme})
add_custom_target(bq-authkey-packaging-texts ALL DEPENDS ${_man_page} ${_changelog} ${_readme})

# Directories as Debian and RPM want them, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Beside the program, README, LICENSE and THIRD-PARTY-NOTICES of the default
# component.
install(FILES ${_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(BQ_AUTHKEY_BUILD_KIND STREQUAL "shared")
  install(TARGETS bq-authkey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${_readme} ${BQ_AUTHKEY_DEB_COPYRIGHT} ${_changelog}
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR DEB)
else()
  install(TARGETS bq-authkey RUNTIME DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
  install(FILES README.md LICENSE ${BQ_AUTHKEY_THIRD_PARTY_NOTICES} ${BQ_AUTHKEY_PACKAGING}/bq-authkey.1
          DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR RPM TGZ)
endif()

set(CPACK_PROJECT_CONFIG_FILE ${BQ_AUTHKEY_PACKAGING}/cpack_generator.cmake)
# The staged files' times from SOURCE_DATE_EPOCH, whatever their sources'.
set(CPACK_PRE_BUILD_SCRIPTS ${BQ_AUTHKEY_PACKAGING}/source_date_epoch.cmake)
set(CPACK_BQ_AUTHKEY_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_PACKAGE_DESCRIPTION_FILE ${BQ_AUTHKEY_PACKAGING}/description.txt)
# The .tar.gz and its folder: bq-authkey-1.0.0-linux-x86_64.
set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
# Installed where the package says, never elsewhere.
set(CPACK_PACKAGE_RELOCATABLE OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils")
# Depends as dpkg-shlibdeps finds it for the shared libraries linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_GROUP Applications/Internet)
# The program's own licence and those of the libraries linked into it, and
# which libraries at which versions, from packaging/third-party.cmake.
set(CPACK_RPM_PACKAGE_LICENSE "${BQ_AUTHKEY_PACKAGE_LICENSE}")
string(JOIN ", " CPACK_RPM_PACKAGE_PROVIDES ${BQ_AUTHKEY_BUNDLED})
set(CPACK_RPM_CHANGELOG_FILE ${BQ_AUTHKEY_PACKAGING}/rpm/changelog)
# The man page folders belong to the system's own packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_USER_FILELIST
    "%license /usr/share/doc/bq-authkey/LICENSE"
    "%license /usr/share/doc/bq-authkey/THIRD-PARTY-NOTICES")
# CPack has no fields for these: the rpm build file's preamble takes them as they are.
#   Recommends   what the .deb recommends: the browser launcher and the
#                trusted certificates;
#   Packager     who answers for the package;
#   no /usr/lib/.build-id links: the package ships no debugging information;
#   the build time, the build host and the file times from
#   SOURCE_DATE_EPOCH, so that two builds of one commit are the same bytes.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "Recommends: xdg-utils, ca-certificates"
  "Packager: ${BQ_AUTHKEY_CONTACT}"
  "%define _build_id_links none"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define _buildhost bq-authkey.invalid")
