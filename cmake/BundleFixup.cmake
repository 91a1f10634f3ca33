# Run at install time (also by cpack) on macOS, with TESSEL_BUNDLE_NAME set: makes the installed
# application bundle stand alone. Every library outside the system that the installer or 7z
# links (Homebrew's yaml-cpp, fmt, spdlog, OpenSSL ...) is copied into Contents/Frameworks and
# every reference to it is rewritten to @executable_path/../Frameworks, then each program is
# signed again: rewriting a reference breaks the signature the linker gave it, and Apple silicon
# runs no program without a valid one. With TESSEL_CODESIGN_IDENTITY set (a CMake cache setting)
# they are signed with that identity, the hardened runtime and a secure timestamp, as
# notarisation requires; without it, ad hoc.
include(BundleUtilities)
# Homebrew installs its libraries read-only; the copies must be writable to be rewritten.
set(BU_CHMOD_BUNDLE_ITEMS ON)

set(tessel_bundle "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TESSEL_BUNDLE_NAME}")
fixup_bundle("${tessel_bundle}" "" "")

if(TESSEL_CODESIGN_IDENTITY)
  set(tessel_signing --sign "${TESSEL_CODESIGN_IDENTITY}" --options runtime --timestamp)
else()
  set(tessel_signing --sign -)
endif()

file(GLOB tessel_libraries "${tessel_bundle}/Contents/Frameworks/*.dylib")
# Inner code first: the bundle's own signature covers it.
foreach(tessel_code IN LISTS tessel_libraries ITEMS "${tessel_bundle}/Contents/MacOS/7z"
                                                    "${tessel_bundle}")
  execute_process(COMMAND codesign --force ${tessel_signing} "${tessel_code}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
