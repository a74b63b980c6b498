quoll_add_test(harness_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/harness/harness_test.cpp
               DEPTHS 8 15 16 24 BOTH_SHM)
