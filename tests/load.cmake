# The loader: helper processes, probes, readers, dispatcher.
set(LOAD_DIR ${CMAKE_CURRENT_LIST_DIR}/load)
add_library(quoll_load_support STATIC ${LOAD_DIR}/load_support.cpp)
target_link_libraries(quoll_load_support PUBLIC quoll_test_support)

quoll_add_test(load_readers INTERNAL SOURCES
  ${LOAD_DIR}/pnm_test.cpp ${LOAD_DIR}/bmp_test.cpp ${LOAD_DIR}/xpm_test.cpp
  ${LOAD_DIR}/probes_test.cpp ${LOAD_DIR}/tav_test.cpp)
target_link_libraries(load_readers PRIVATE quoll_load_support)

add_executable(quoll_argdump ${LOAD_DIR}/argdump.c)
quoll_add_test(load_helper INTERNAL SOURCES ${LOAD_DIR}/helper_test.cpp)
target_link_libraries(load_helper PRIVATE quoll_load_support)
target_compile_definitions(load_helper PRIVATE ARGDUMP_PATH="$<TARGET_FILE:quoll_argdump>")
add_dependencies(load_helper quoll_argdump)
