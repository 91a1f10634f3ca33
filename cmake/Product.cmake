# The product folder an installer build is for (products/demo by default): its product document,
# look document, slides, icon and build settings. It is checked before anything is built
# (scripts/check-product), so a wrong value stops the configure step naming its file and field.

set(TESSEL_PRODUCT_DIR "${PROJECT_SOURCE_DIR}/products/demo" CACHE PATH
    "Product folder the installer is built for (relative to the source folder)")
option(TESSEL_PRODUCT_ALLOW_HTTP "Accept plain http:// feed and tracking addresses (local testing)" OFF)
# Empty takes the product folder's build.json; a value overrides it for this build folder.
set(TESSEL_CONFIG_HOST "" CACHE STRING "Host of the configuration server (empty: the product's)")
set(TESSEL_REPORT_HOST "" CACHE STRING "Host of the bug-report service (empty: the product's)")
set(TESSEL_REPORT_EMAIL "" CACHE STRING "E-mail field of error reports (empty: the product's)")

get_filename_component(TESSEL_PRODUCT_DIR "${TESSEL_PRODUCT_DIR}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
find_package(Python3 COMPONENTS Interpreter REQUIRED)

function(tessel_check_product folder)
  set(allow_http "")
  if(TESSEL_PRODUCT_ALLOW_HTTP)
    set(allow_http --allow-http)
  endif()
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/check-product" "${folder}" ${allow_http}
    RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_VARIABLE said_too)
  string(STRIP "${said}${said_too}" said)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the product folder ${folder} cannot be built:\n${said}")
  elseif(said)
    message(NOTICE "${said}")
  endif()
  file(GLOB_RECURSE product_files "${folder}/*")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${product_files} "${folder}")
endfunction()

# TESSEL_CONFIG_HOST, TESSEL_REPORT_HOST and TESSEL_REPORT_EMAIL from build.json, where the cache
# leaves them empty.
function(tessel_read_build_settings folder)
  file(READ "${folder}/build.json" json)
  foreach(pair CONFIG_HOST:configHost REPORT_HOST:reportHost REPORT_EMAIL:reportEmail)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 setting)
    list(GET pair 1 key)
    if("${TESSEL_${setting}}" STREQUAL "")
      string(JSON value GET "${json}" ${key})
      set(TESSEL_${setting} "${value}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

tessel_check_product("${TESSEL_PRODUCT_DIR}")
tessel_read_build_settings("${TESSEL_PRODUCT_DIR}")
