# Sharing an 8-bit display's colormap between the library, GdkRGB and GTK
# widgets: colours and errors per start-up order, for the README. Built, not
# run by CI.
pkg_check_modules(QUOLL_BENCH_GTK IMPORTED_TARGET gtk+-2.0)
if(QUOLL_BENCH_GTK_FOUND)
  add_executable(colormap_bench ${CMAKE_CURRENT_LIST_DIR}/colormap_bench.cpp)
  target_link_libraries(colormap_bench PRIVATE gdk_quoll PkgConfig::QUOLL_BENCH_GTK)
  target_compile_definitions(colormap_bench PRIVATE QUOLL_SOURCE_DATA="${PROJECT_SOURCE_DIR}/data")
endif()
