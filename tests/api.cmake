# The public header compiles as C; the shared object exports only our names;
# an installed copy, moved anywhere, links a C program through pkg-config and
# through the CMake package.
add_executable(c_header_check ${CMAKE_CURRENT_LIST_DIR}/api/c_header_check.c)
target_link_libraries(c_header_check PRIVATE gdk_quoll)
set_target_properties(c_header_check PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(c_header_check PRIVATE -Werror -pedantic)
add_test(NAME api.c_caller COMMAND c_header_check)

add_test(NAME api.exports
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/api/check_exports.sh $<TARGET_FILE:gdk_quoll>
          ${PROJECT_SOURCE_DIR}/include/gdk_quoll.h)

set(QUOLL_CHECK_CFLAGS "")
if(QUOLL_ASAN)
  set(QUOLL_CHECK_CFLAGS -fsanitize=address)
endif()
add_test(NAME api.installed_pkgconfig
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/api/check_install.sh ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_LIST_DIR}/api/c_header_check.c ${CMAKE_C_COMPILER} "${QUOLL_CHECK_CFLAGS}")
set_tests_properties(api.c_caller api.installed_pkgconfig PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# No C++ exception leaves an entry point, even when every allocation fails.
quoll_add_test(api_boundary SOURCES ${CMAKE_CURRENT_LIST_DIR}/api/boundary_test.cpp)
