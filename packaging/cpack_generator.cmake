# Read by cpack once for each generator of packaging/linux.cmake: the .deb
# and the .tar.gz take their own component, the .rpm the default ones.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_BQ_AUTHKEY_BINARY_DIR};bq-authkey;deb;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_BQ_AUTHKEY_BINARY_DIR};bq-authkey;tarball;/")
endif()
