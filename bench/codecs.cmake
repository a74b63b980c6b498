# The codec readers against gdk-pixbuf and against each codec library alone.
pkg_check_modules(PIXBUF IMPORTED_TARGET gdk-pixbuf-2.0)
if(PIXBUF_FOUND)
  add_executable(codecs_bench ${CMAKE_CURRENT_LIST_DIR}/codecs_bench.cpp)
  target_include_directories(codecs_bench PRIVATE ${GIF_INCLUDE_DIR})
  target_link_libraries(codecs_bench PRIVATE gdk_quoll PkgConfig::PIXBUF PkgConfig::CODECS ${GIF_LIBRARY})
endif()
