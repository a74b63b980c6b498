# Image operations: geometry on records, and reading drawables back / drawing
# images onto them on real servers of each depth.
quoll_add_test(ops_geometry SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/geometry_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp)
quoll_add_test(ops_drawable SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/drawable_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp DEPTHS 8 15 16 24 BOTH_SHM)
quoll_add_test(ops_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/cache_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp)
