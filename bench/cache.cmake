# Cache lookups with many entries: the indexed caches against a plain walk.
if(benchmark_FOUND)
  add_executable(cache_bench ${CMAKE_CURRENT_LIST_DIR}/cache_bench.cpp)
  target_link_libraries(cache_bench PRIVATE gdk_quoll_obj benchmark::benchmark)
endif()
