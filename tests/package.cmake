# The Debian packages build with the Debian tools, and a C program builds
# against the -dev package unpacked anywhere. Once per CI run: not in the
# AddressSanitizer build.
if(NOT QUOLL_ASAN)
  add_test(NAME package.debian
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/package/check_debs.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_CURRENT_LIST_DIR}/api/c_header_check.c ${CMAKE_C_COMPILER})
  set_tests_properties(package.debian PROPERTIES TIMEOUT 1200)
endif()
