# Image operations: geometry on records, and reading drawables back / drawing
# images onto them on real servers of each depth.
quoll_add_test(ops_geometry SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/geometry_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp)
quoll_add_test(ops_drawable SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/drawable_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp DEPTHS 8 15 16 24 30 BOTH_SHM)
quoll_add_test(ops_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/cache_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/ops/ops_support.cpp)
add_test(NAME ops_convert_geometry
  COMMAND ${QUOLL_XVFB} 24 shm ${CMAKE_CURRENT_LIST_DIR}/ops/convert_geometry.sh $<TARGET_FILE:quoll-convert>)
set_tests_properties(ops_convert_geometry PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
quoll_add_test(ops_readback_pixels SOURCES ${CMAKE_CURRENT_LIST_DIR}/ops/readback_pixels_test.cpp INTERNAL)
