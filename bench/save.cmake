# Saving a 1024 x 768 image as PNG, JPEG, TIFF and PPM: this library against
# gdk-pixbuf and ImageMagick's convert, side by side in one run.
add_executable(bench_save ${CMAKE_CURRENT_LIST_DIR}/save/save_bench.cpp)
target_link_libraries(bench_save PRIVATE gdk_quoll)
