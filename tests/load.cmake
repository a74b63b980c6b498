# The loader: helper processes, probes, readers, dispatcher.
set(LOAD_DIR ${CMAKE_CURRENT_LIST_DIR}/load)
add_library(quoll_load_support STATIC ${LOAD_DIR}/load_support.cpp)
target_link_libraries(quoll_load_support PUBLIC quoll_test_support)

quoll_add_test(load_readers INTERNAL SOURCES
  ${LOAD_DIR}/pnm_test.cpp ${LOAD_DIR}/bmp_test.cpp ${LOAD_DIR}/xpm_test.cpp
  ${LOAD_DIR}/probes_test.cpp ${LOAD_DIR}/tav_test.cpp ${LOAD_DIR}/robust_test.cpp
  ${LOAD_DIR}/bombs_test.cpp ${LOAD_DIR}/pixels_test.cpp)
target_link_libraries(load_readers PRIVATE quoll_load_support)

quoll_add_test(load_dispatch SOURCES ${LOAD_DIR}/dispatch_test.cpp ${LOAD_DIR}/xpm_array_test.cpp
               DEPTHS 24 16)
target_link_libraries(load_dispatch PRIVATE quoll_load_support)

add_executable(quoll_argdump ${LOAD_DIR}/argdump.c)
quoll_add_test(load_helper INTERNAL SOURCES ${LOAD_DIR}/helper_test.cpp)
target_link_libraries(load_helper PRIVATE quoll_load_support)
target_compile_definitions(load_helper PRIVATE ARGDUMP_PATH="$<TARGET_FILE:quoll_argdump>")
add_dependencies(load_helper quoll_argdump)

# Fuzz harnesses, one per reader. The replay driver runs a harness over the
# files that once broke a reader: those under fail/ must give no image, those
# under survive/ only must not crash (the ASan build shows any bad access).
# The libFuzzer targets are made in fuzz.cmake.
foreach(reader pnm bmp xpm tav)
  add_executable(replay_${reader} ${LOAD_DIR}/fuzz/replay_main.cpp ${LOAD_DIR}/fuzz/fuzz_${reader}.cpp)
  target_link_libraries(replay_${reader} PRIVATE gdk_quoll_obj)
  foreach(kind fail survive)
    file(GLOB cases CONFIGURE_DEPENDS ${LOAD_DIR}/${kind}/${reader}/*)
    foreach(case ${cases})
      get_filename_component(case_name ${case} NAME)
      set(args ${case})
      if(kind STREQUAL "fail")
        set(args --expect-null ${case})
      endif()
      add_test(NAME load.${kind}.${reader}.${case_name} COMMAND replay_${reader} ${args})
      set_tests_properties(load.${kind}.${reader}.${case_name} PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}")
    endforeach()
  endforeach()
endforeach()
