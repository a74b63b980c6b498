# Palette file, colour allocation, nearest-colour matching and the index table.
quoll_add_test(palette_match SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette/match_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/palette/palette_support.cpp DEPTHS 24 INTERNAL)
quoll_add_test(palette_alloc SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette/alloc_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/palette/palette_support.cpp DEPTHS 8 24)
quoll_add_test(palette_fill SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette/fill_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/palette/palette_model.cpp
               ${CMAKE_CURRENT_LIST_DIR}/palette/palette_support.cpp DEPTHS 24 INTERNAL)
quoll_add_test(palette_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/palette/render_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/palette/palette_model.cpp
               ${CMAKE_CURRENT_LIST_DIR}/palette/palette_support.cpp DEPTHS 8 24 BOTH_SHM INTERNAL
               KEEP_SEGMENT)
