# Rendering against GdkRGB, gdk-pixbuf and the shared-XImage transfer limit.
add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
# Linked with the objects, so the fill members can be timed alone too.
target_link_libraries(render_bench PRIVATE gdk_quoll_obj PkgConfig::GDK)
