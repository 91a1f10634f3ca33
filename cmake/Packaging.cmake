# Packaging of the installer: a Debian package on Linux (`cpack -G DEB` in the build folder),
# with the feed tool and both manual pages, and on macOS an application bundle that stands alone
# (`cpack -G DragNDrop`, or `cmake --install`). Either way the 7z program sits beside the
# executable, where the installer looks for it. Both are named after the product, so the
# installers of several products build and install side by side.

file(READ "${TESSEL_PRODUCT_DIR}/appInfo.json" tessel_app_info)
string(JSON tessel_email GET "${tessel_app_info}" email)

# The product's name as a Debian package and command name: "Acme Notes" is acme-notes-installer.
string(TOLOWER "${TESSEL_DISPLAY_NAME}" tessel_slug)
string(REGEX REPLACE "[^a-z0-9]+" "-" tessel_slug "${tessel_slug}")
string(REGEX REPLACE "^-+|-+$" "" tessel_slug "${tessel_slug}")
if(tessel_slug STREQUAL "")
  set(tessel_slug "product")
endif()
set(TESSEL_INSTALLER_COMMAND "${tessel_slug}-installer")
string(TOUPPER "${TESSEL_INSTALLER_COMMAND}" TESSEL_INSTALLER_COMMAND_UPPER)

set(CPACK_PACKAGE_NAME "${TESSEL_INSTALLER_COMMAND}")
set(CPACK_PACKAGE_VERSION "${TESSEL_INSTALLER_VERSION}")
set(CPACK_PACKAGE_VENDOR "${TESSEL_DISPLAY_NAME}")
set(CPACK_PACKAGE_CONTACT "${TESSEL_DISPLAY_NAME} <${tessel_email}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TESSEL_PRODUCT_TITLE}: downloads and installs ${TESSEL_DISPLAY_NAME}")
set(CPACK_STRIP_FILES ON)

if(APPLE)
  # <title>.app/Contents/MacOS/<title> with 7z beside it, Info.plist, Resources/logo.icns made
  # from the product's icon picture.
  set(TESSEL_ICON "${CMAKE_BINARY_DIR}/generated/logo.icns")
  add_custom_command(
    OUTPUT "${TESSEL_ICON}"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-icon" "${TESSEL_PRODUCT_DIR}/icon.png" "${TESSEL_ICON}"
    DEPENDS "${TESSEL_PRODUCT_DIR}/icon.png" "${PROJECT_SOURCE_DIR}/scripts/make-icon"
    VERBATIM)
  set(TESSEL_BUNDLE_EXECUTABLE "${TESSEL_PRODUCT_TITLE}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.plist.in" "${CMAKE_BINARY_DIR}/generated/Info.plist" @ONLY)
  target_sources(tessel-installer PRIVATE "${TESSEL_ICON}")
  set_source_files_properties("${TESSEL_ICON}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(tessel-installer PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME "${TESSEL_BUNDLE_EXECUTABLE}"
    MACOSX_BUNDLE_INFO_PLIST "${CMAKE_BINARY_DIR}/generated/Info.plist")
  install(TARGETS tessel-installer BUNDLE DESTINATION .)
  # The build folder links 7z; a shipped bundle needs the program itself. A standalone 7zz is
  # preferred over a wrapper script.
  find_program(TESSEL_BUNDLED_7Z NAMES 7zz 7z REQUIRED)
  file(REAL_PATH "${TESSEL_BUNDLED_7Z}" tessel_bundled_7z)
  install(PROGRAMS "${tessel_bundled_7z}" DESTINATION "${TESSEL_BUNDLE_EXECUTABLE}.app/Contents/MacOS" RENAME 7z)
  # The libraries go into the bundle (BundleFixup.cmake), so the disk image needs nothing else.
  install(CODE "set(TESSEL_BUNDLE_NAME \"${TESSEL_BUNDLE_EXECUTABLE}.app\")")
  # A developer identity ("Developer ID Application: <name> (<team>)") signs the bundle with the
  # hardened runtime, and the disk image; without one both stay ad hoc (see README, Packaging).
  set(TESSEL_CODESIGN_IDENTITY "" CACHE STRING
      "Signing identity of the macOS bundle and disk image; empty signs ad hoc")
  install(CODE "set(TESSEL_CODESIGN_IDENTITY \"${TESSEL_CODESIGN_IDENTITY}\")")
  install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/BundleFixup.cmake")
  set(CPACK_GENERATOR "DragNDrop")
  if(TESSEL_CODESIGN_IDENTITY)
    set(CPACK_TESSEL_CODESIGN_IDENTITY "${TESSEL_CODESIGN_IDENTITY}")
    set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/SignDiskImage.cmake")
  endif()
else()
  # /opt/<product>-installer/{tessel-installer,tessel-feed,7z}, with /usr/bin links
  # <product>-installer and tessel-feed and their manual pages. 7z is Debian's, so the package
  # depends on p7zip-full.
  set(tessel_prefix "/opt/${TESSEL_INSTALLER_COMMAND}")
  set(tessel_links "${CMAKE_BINARY_DIR}/package-links")
  file(REMOVE_RECURSE "${tessel_links}")
  file(MAKE_DIRECTORY "${tessel_links}/bin")
  file(CREATE_LINK "/usr/bin/7z" "${tessel_links}/7z" SYMBOLIC)
  file(CREATE_LINK "${tessel_prefix}/tessel-installer" "${tessel_links}/bin/${TESSEL_INSTALLER_COMMAND}"
       SYMBOLIC)
  file(CREATE_LINK "${tessel_prefix}/tessel-feed" "${tessel_links}/bin/tessel-feed" SYMBOLIC)
  install(TARGETS tessel-installer tessel-feed RUNTIME DESTINATION "${tessel_prefix}")
  install(FILES "${tessel_links}/7z" DESTINATION "${tessel_prefix}")
  install(FILES "${tessel_links}/bin/${TESSEL_INSTALLER_COMMAND}" "${tessel_links}/bin/tessel-feed"
          DESTINATION "/usr/bin")
  # Manual pages, filled in with this build's product and compressed as Debian keeps them; the
  # installer's is named after its command.
  set(tessel_man "${CMAKE_BINARY_DIR}/man")
  set(tessel_man_pages "")
  foreach(pair tessel-installer:${TESSEL_INSTALLER_COMMAND} tessel-feed:tessel-feed)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 page)
    configure_file("${PROJECT_SOURCE_DIR}/man/${source}.1.in" "${tessel_man}/${page}.1" @ONLY)
    add_custom_command(
      OUTPUT "${tessel_man}/${page}.1.gz"
      COMMAND gzip -9nkf "${tessel_man}/${page}.1"
      DEPENDS "${tessel_man}/${page}.1"
      VERBATIM)
    list(APPEND tessel_man_pages "${tessel_man}/${page}.1.gz")
  endforeach()
  add_custom_target(tessel_man_pages ALL DEPENDS ${tessel_man_pages})
  # The package holds them, so building the installer alone is enough to package it.
  add_dependencies(tessel-installer tessel_man_pages)
  install(FILES ${tessel_man_pages} DESTINATION "/usr/share/man/man1")
  # In the build folder too the installer goes by the product's name, beside the 7z it runs.
  add_custom_command(TARGET tessel-installer POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E remove -f "$<TARGET_FILE_DIR:tessel-installer>/${TESSEL_INSTALLER_COMMAND}"
    COMMAND "${CMAKE_COMMAND}" -E create_hardlink "$<TARGET_FILE:tessel-installer>"
            "$<TARGET_FILE_DIR:tessel-installer>/${TESSEL_INSTALLER_COMMAND}"
    VERBATIM)
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "p7zip-full")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # It opens the installed application with xdg-open and removes an old copy it may not delete
  # through pkexec.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pkexec")
endif()

include(CPack)
