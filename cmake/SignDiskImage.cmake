# Run by cpack after it has made the disk image (CPACK_POST_BUILD_SCRIPTS), on macOS with a
# signing identity: signs each disk image with it and a secure timestamp, so that the image
# itself can be notarised and stapled. The bundle inside was signed at install time
# (BundleFixup.cmake).
foreach(tessel_image IN LISTS CPACK_PACKAGE_FILES)
  if(tessel_image MATCHES "\\.dmg$")
    execute_process(COMMAND codesign --force --timestamp --sign "${CPACK_TESSEL_CODESIGN_IDENTITY}"
                            "${tessel_image}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND codesign --verify --strict --verbose=2 "${tessel_image}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
