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

# The UpgradeCode, which names the product across its versions and never
# changes; each version's ProductCode is derived from it.
set(BQ_AUTHKEY_UPGRADE_CODE 3324DD68-5519-4E65-99F7-78912764F6E0)
# The program's own file version, as its version information states it.
set(BQ_AUTHKEY_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

# bq_authkey_msi(TARGET VERSION OUTPUT): the target that builds OUTPUT, an
# installer of the built program that calls itself VERSION.
function(bq_authkey_msi target version output)
  # A name-based UUID: the same version always gets the same ProductCode.
  string(UUID product_code NAMESPACE ${BQ_AUTHKEY_UPGRADE_CODE} NAME "bq-authkey ${version}" TYPE SHA1 UPPER)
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
  # apply it, go into the built package. wixl leaves the program's file
  # version out of the File table, so that Windows Installer would take the
  # program for an unversioned file; it goes in the same way.
  set(additions
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('UserPath', '=-PATH', '[~]$<SEMICOLON>[INSTALLDIR]', 'Program')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    -q "UPDATE `File` SET `Version` = '${BQ_AUTHKEY_FILE_VERSION}', `Language` = '1033' WHERE `File` = 'ProgramFile'")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:bq-authkey> ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/LICENSE ${BQ_AUTHKEY_THIRD_PARTY_NOTICES} ${stage}
    ${strip}
    COMMAND ${BQ_AUTHKEY_WIXL} --arch x64 --define Version=${version} --define ProductCode=${product_code}
            --define UpgradeCode=${BQ_AUTHKEY_UPGRADE_CODE}
            --define "Description=${PROJECT_DESCRIPTION}" --output ${output}.new
            ${PROJECT_SOURCE_DIR}/src/windows/bq-authkey.wxs
    COMMAND ${BQ_AUTHKEY_MSIBUILD} ${output}.new ${additions}
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.new ${output}
    WORKING_DIRECTORY ${stage}
    DEPENDS bq-authkey ${PROJECT_SOURCE_DIR}/src/windows/bq-authkey.wxs
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${BQ_AUTHKEY_THIRD_PARTY_NOTICES}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(BQ_AUTHKEY_MSI ${PROJECT_BINARY_DIR}/bq-authkey-${PROJECT_VERSION}-x64.msi)
bq_authkey_msi(msi ${PROJECT_VERSION} ${BQ_AUTHKEY_MSI})
