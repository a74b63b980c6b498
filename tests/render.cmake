# Rendering: the fill routines on XImages the test builds itself.
quoll_add_test(render_fill SOURCES ${CMAKE_CURRENT_LIST_DIR}/render/fill_test.cpp
               DEPTHS 24 INTERNAL)
