# Saving: the writers through their slots, TAV files, the save dispatcher and
# its converters, each checked with real tools.
quoll_add_test(save_writers SOURCES ${CMAKE_CURRENT_LIST_DIR}/save/writers_test.cpp DEPTHS 24)
target_link_libraries(save_writers PRIVATE PkgConfig::CODECS)  # to stand in for a missing codec
quoll_add_test(save_tav SOURCES ${CMAKE_CURRENT_LIST_DIR}/save/tav_test.cpp DEPTHS 24)
quoll_add_test(save_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/save/dispatch_test.cpp DEPTHS 24)
add_test(NAME save_convert_cli
  COMMAND ${QUOLL_XVFB} 24 shm ${CMAKE_CURRENT_LIST_DIR}/save/convert_cli.sh $<TARGET_FILE:quoll-convert>)
set_tests_properties(save_convert_cli PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
