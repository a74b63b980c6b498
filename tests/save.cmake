# Saving: the writers through their slots, TAV files, the save dispatcher and
# its converters, each checked with real tools.
quoll_add_test(save_writers SOURCES ${CMAKE_CURRENT_LIST_DIR}/save/writers_test.cpp DEPTHS 24)
quoll_add_test(save_tav SOURCES ${CMAKE_CURRENT_LIST_DIR}/save/tav_test.cpp DEPTHS 24)
quoll_add_test(save_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/save/dispatch_test.cpp DEPTHS 24)
