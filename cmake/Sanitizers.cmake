# TESSEL_SANITIZE: a comma-separated list handed to -fsanitize, for every target.
if(TESSEL_SANITIZE)
  add_compile_options(-fsanitize=${TESSEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TESSEL_SANITIZE})
endif()
