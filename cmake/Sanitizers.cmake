# One switch for the address and undefined-behaviour sanitizers, applied to every target.
if(VANTREL_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "VANTREL_SANITIZE is supported with GCC and Clang only")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
