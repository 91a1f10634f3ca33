# Builds the page of the chosen product folder with npm and embeds its files into the
# `tessel_page_assets` library.
set(PAGE_DIR "${PROJECT_SOURCE_DIR}/page")
set(PAGE_DIST "${CMAKE_BINARY_DIR}/page-dist")
file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
  "${PAGE_DIR}/src/*" "${PAGE_DIR}/public/*" "${PAGE_DIR}/index.html"
  "${PAGE_DIR}/package.json" "${PAGE_DIR}/package-lock.json" "${PAGE_DIR}/vite.config.*"
  "${TESSEL_PRODUCT_DIR}/appInfo.json" "${TESSEL_PRODUCT_DIR}/appResource.json"
  "${TESSEL_PRODUCT_DIR}/slides/*")
set(page_stamp "${CMAKE_BINARY_DIR}/page-dist.stamp")
add_custom_command(
  OUTPUT "${page_stamp}"
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-page" "${PAGE_DIST}" "${TESSEL_PRODUCT_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${page_stamp}"
  DEPENDS ${page_sources} "${PROJECT_SOURCE_DIR}/scripts/build-page"
  COMMENT "Building the installer page"
  VERBATIM)

# Embeds every file under `folder`. `stamp` is the file that marks the folder as rebuilt when it
# is generated; for a folder in the source tree pass "" and its files are tracked instead.
function(tessel_embed_assets target folder function stamp)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}.cc")
  set(inputs ${stamp})
  if(NOT stamp)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${folder}/*")
  endif()
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND embed_assets "${folder}" "${generated}" ${function}
    DEPENDS embed_assets ${inputs}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_library(${target} STATIC "${generated}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  # Each file is one string literal, most longer than the 65536 characters the standard asks
  # compilers to take; GCC and clang take any length, but clang's -Wpedantic (and so AppleClang
  # under -Werror) says so.
  target_compile_options(${target} PRIVATE -Wno-overlength-strings)
endfunction()

tessel_embed_assets(tessel_page_assets "${PAGE_DIST}" page_assets "${page_stamp}")
