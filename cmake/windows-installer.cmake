# The Windows installer, bq-authkey-VERSION-x64.msi beside the zip, built by
# wixl and msibuild (Debian's wixl and msitools) from
# src/windows/bq-authkey.wxs when they are there. It is part of the build, so
# that the tests under Wine can install it.
find_program(BQ_AUTHKEY_WIXL wixl)
find_program(BQ_AUTHKEY_MSIBUILD msibuild)
if(NOT BQ_AUTHKEY_WIXL OR NOT BQ_AUTHKEY_MSIBUILD)
  message(STATUS "No wixl and msibuild (Debian's wixl and msitools): no .msi")
  return()
endif()

# bq_authkey_msi(TARGET VERSION OUTPUT): the target that builds OUTPUT, an
# installer of the built program that calls itself VERSION.
function(bq_authkey_msi target version output)
  # wixl takes the files from its working folder.
  set(stage ${output}.files)
  file(MAKE_DIRECTORY ${stage})
  set(strip)
  if(CMAKE_STRIP)
    set(strip COMMAND ${CMAKE_STRIP} ${stage}/bq-authkey.exe)
  endif()
  # wixl has no Environment element. The row that puts the folder last on
  # the user's PATH on install and takes it off on uninstall ("=-" before
  # the name; "[~];" keeps what is there), and the two standard actions that
  # apply it, go into the built package.
  set(environment
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('UserPath', '=-PATH', '[~]$<SEMICOLON>[INSTALLDIR]', 'Program')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:bq-authkey> ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/LICENSE ${stage}
    ${strip}
    COMMAND ${BQ_AUTHKEY_WIXL} --arch x64 --define Version=${version}
            --define "Description=${PROJECT_DESCRIPTION}" --output ${output}.new
            ${PROJECT_SOURCE_DIR}/src/windows/bq-authkey.wxs
    COMMAND ${BQ_AUTHKEY_MSIBUILD} ${output}.new ${environment}
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.new ${output}
    WORKING_DIRECTORY ${stage}
    DEPENDS bq-authkey ${PROJECT_SOURCE_DIR}/src/windows/bq-authkey.wxs
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(BQ_AUTHKEY_MSI ${PROJECT_BINARY_DIR}/bq-authkey-${PROJECT_VERSION}-x64.msi)
bq_authkey_msi(msi ${PROJECT_VERSION} ${BQ_AUTHKEY_MSI})
