# Image operations: geometry on records, and reading drawables back / drawing
# images onto them on real servers of each depth.
quoll_add_test(ops_geometry SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/geometry_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp)
