# Run by cpack once it has staged a package's files (CPACK_PRE_BUILD_SCRIPTS
# in packaging/linux.cmake): every staged file and folder gets the time
# SOURCE_DATE_EPOCH. A staged file keeps the time of the file it was copied
# from, which depends on the checkout and the build folder, and rpmbuild only
# lowers later times to SOURCE_DATE_EPOCH.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_TEMPORARY_INSTALL_DIRECTORY)
  execute_process(
    COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the staged files' times to SOURCE_DATE_EPOCH")
  endif()
endif()
