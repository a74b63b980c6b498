# Rendering on an 8-bit palette display: the fast palette types against GdkRGB,
# side by side on one private Xvfb. Built, not run by CI. Linked with the
# objects, so the fill members can be timed alone too.
add_executable(palette_bench ${CMAKE_CURRENT_LIST_DIR}/palette_bench.cpp)
target_link_libraries(palette_bench PRIVATE gdk_quoll_obj PkgConfig::GDK)
target_compile_definitions(palette_bench PRIVATE QUOLL_SOURCE_DATA="${PROJECT_SOURCE_DIR}/data")
