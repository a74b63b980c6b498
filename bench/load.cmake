# The loader's own readers (PNM, BMP, XPM) against gdk-pixbuf and a plain read
# of the file (the limit). Built, not run by CI: build/bench/load_bench
pkg_check_modules(PIXBUF IMPORTED_TARGET gdk-pixbuf-2.0)
if(PIXBUF_FOUND)
  add_executable(load_bench ${CMAKE_CURRENT_LIST_DIR}/load/load_bench.cpp)
  target_link_libraries(load_bench PRIVATE gdk_quoll PkgConfig::PIXBUF)
endif()
