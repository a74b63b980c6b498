# The fill members alone, timed many times each (for comparing two builds).
add_executable(fill_bench ${CMAKE_CURRENT_LIST_DIR}/fill_bench.cpp)
target_link_libraries(fill_bench PRIVATE gdk_quoll_obj PkgConfig::GDK)
target_compile_definitions(fill_bench PRIVATE QUOLL_SOURCE_DATA="${PROJECT_SOURCE_DIR}/data")
