# Rendering against GdkRGB, gdk-pixbuf and the shared-XImage transfer limit.
add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(render_bench PRIVATE gdk_quoll PkgConfig::GDK)
