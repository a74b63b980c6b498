# Rendering: the fill routines on XImages the test builds itself.
quoll_add_test(render_fill SOURCES ${CMAKE_CURRENT_LIST_DIR}/render/fill_test.cpp
               DEPTHS 24 INTERNAL)
# The render entry on real servers, with and without MIT-SHM, and once more
# with the kept segments of "Shm_Keep_Segment".
quoll_add_test(render_entry SOURCES ${CMAKE_CURRENT_LIST_DIR}/render/render_test.cpp
               DEPTHS 15 16 24 30 BOTH_SHM INTERNAL KEEP_SEGMENT)
# A pixel format without fill routines (30-bit true colour in an order without rows).
quoll_add_test(render_no_member SOURCES ${CMAKE_CURRENT_LIST_DIR}/render/no_member_test.cpp
               DEPTHS 30 INTERNAL)
# The AVX-512 member keeps its code to itself (see the script).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_test(NAME render_avx512_code_own
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/render/avx512_code_own.sh
            ${PROJECT_BINARY_DIR}/CMakeFiles/gdk_quoll_obj.dir/src/render/diffuse_avx512.cpp.o)
endif()
