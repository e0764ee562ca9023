# Coverage for libFuzzer plus ASan and UBSan on every target of a fuzz build,
# so the code under test is instrumented, not only the fuzz targets.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAVLO_FUZZ needs clang: configure with CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g -O1 -D_GLIBCXX_ASSERTIONS)
add_link_options(-fsanitize=address,undefined)
