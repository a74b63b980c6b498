# Image operations against gdk-pixbuf: a scaled clone and a drawable read-back.
# Run on a server of its own: tests/run_with_xvfb.sh 24 shm bench/ops_bench
pkg_check_modules(PIXBUF IMPORTED_TARGET gdk-pixbuf-2.0)
if(PIXBUF_FOUND)
  add_executable(ops_bench ${CMAKE_CURRENT_LIST_DIR}/ops/ops_bench.cpp)
  target_link_libraries(ops_bench PRIVATE gdk_quoll PkgConfig::GDK PkgConfig::PIXBUF)
endif()
