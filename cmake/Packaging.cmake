# Packaging of the installer: a Debian package on Linux (`cpack -G DEB` in the build folder),
# with the feed tool and both manual pages, and on macOS an application bundle that stands alone
# (`cpack -G DragNDrop`, or `cmake --install`). Either way the 7z program sits beside the
# executable, where the installer looks for it.

file(READ "${PROJECT_SOURCE_DIR}/page/src/data/appInfo.json" tessel_app_info)
foreach(key business app brand email)
  string(JSON tessel_${key} ERROR_VARIABLE tessel_missing GET "${tessel_app_info}" ${key})
  if(tessel_missing)
    message(FATAL_ERROR "page/src/data/appInfo.json has no ${key}")
  endif()
endforeach()
set(TESSEL_ICON "${PROJECT_SOURCE_DIR}/src/resources/${tessel_business}/${tessel_app}/${tessel_brand}/logo.icns")
if(NOT EXISTS "${TESSEL_ICON}")
  message(FATAL_ERROR "missing application icon ${TESSEL_ICON} (scripts/make-icon draws it)")
endif()

set(CPACK_PACKAGE_NAME "tessel-installer")
set(CPACK_PACKAGE_VERSION "${TESSEL_INSTALLER_VERSION}")
set(CPACK_PACKAGE_VENDOR "${TESSEL_DISPLAY_NAME}")
set(CPACK_PACKAGE_CONTACT "${TESSEL_DISPLAY_NAME} <${tessel_email}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TESSEL_PRODUCT_TITLE}: downloads and installs ${TESSEL_DISPLAY_NAME}")
set(CPACK_STRIP_FILES ON)

if(APPLE)
  # <title>.app/Contents/MacOS/<title> with 7z beside it, Info.plist, Resources/logo.icns.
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
  # /opt/tessel-installer/{tessel-installer,tessel-feed,7z}, with /usr/bin links to both
  # programs and their manual pages. 7z is Debian's, so the package depends on p7zip-full.
  set(tessel_prefix "/opt/tessel-installer")
  set(tessel_links "${CMAKE_BINARY_DIR}/package-links")
  file(MAKE_DIRECTORY "${tessel_links}/bin")
  file(CREATE_LINK "/usr/bin/7z" "${tessel_links}/7z" SYMBOLIC)
  foreach(program tessel-installer tessel-feed)
    file(CREATE_LINK "${tessel_prefix}/${program}" "${tessel_links}/bin/${program}" SYMBOLIC)
  endforeach()
  install(TARGETS tessel-installer tessel-feed RUNTIME DESTINATION "${tessel_prefix}")
  install(FILES "${tessel_links}/7z" DESTINATION "${tessel_prefix}")
  install(FILES "${tessel_links}/bin/tessel-installer" "${tessel_links}/bin/tessel-feed"
          DESTINATION "/usr/bin")
  # Manual pages, filled in with this build's product and compressed as Debian keeps them.
  set(tessel_man "${CMAKE_BINARY_DIR}/man")
  set(tessel_man_pages "")
  foreach(page tessel-installer tessel-feed)
    configure_file("${PROJECT_SOURCE_DIR}/man/${page}.1.in" "${tessel_man}/${page}.1" @ONLY)
    add_custom_command(
      OUTPUT "${tessel_man}/${page}.1.gz"
      COMMAND gzip -9nkf "${tessel_man}/${page}.1"
      DEPENDS "${tessel_man}/${page}.1"
      VERBATIM)
    list(APPEND tessel_man_pages "${tessel_man}/${page}.1.gz")
  endforeach()
  add_custom_target(tessel_man_pages ALL DEPENDS ${tessel_man_pages})
  install(FILES ${tessel_man_pages} DESTINATION "/usr/share/man/man1")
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
