# Image records, map tables, caches and colour modifiers.
quoll_add_test(image_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/image/record_test.cpp DEPTHS 24)
quoll_add_test(image_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/image/cache_test.cpp
               DEPTHS 16 24 INTERNAL)
quoll_add_test(image_modifiers SOURCES ${CMAKE_CURRENT_LIST_DIR}/image/modifiers_test.cpp DEPTHS 24)
quoll_add_test(image_lifecycle SOURCES ${CMAKE_CURRENT_LIST_DIR}/image/lifecycle_test.cpp
               DEPTHS 16 24)
quoll_add_test(image_cache_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/image/cache_model_test.cpp
               DEPTHS 24)
quoll_add_test(image_pixbuf SOURCES ${CMAKE_CURRENT_LIST_DIR}/image/pixbuf_test.cpp DEPTHS 24)
