# The codec readers (PNG, JPEG, TIFF, GIF) against the real tools' decoders.
set(QUOLL_CODECS_TESTS ${CMAKE_CURRENT_LIST_DIR}/codecs)
quoll_add_test(codecs_png SOURCES ${QUOLL_CODECS_TESTS}/png_test.cpp ${QUOLL_CODECS_TESTS}/fixtures.cpp)
quoll_add_test(codecs_formats SOURCES ${QUOLL_CODECS_TESTS}/jpeg_test.cpp ${QUOLL_CODECS_TESTS}/tiff_test.cpp
  ${QUOLL_CODECS_TESTS}/gif_test.cpp ${QUOLL_CODECS_TESTS}/gifwriter.cpp ${QUOLL_CODECS_TESTS}/fixtures.cpp)
find_package(ZLIB REQUIRED)
quoll_add_test(codecs_bad SOURCES ${QUOLL_CODECS_TESTS}/badfiles_test.cpp ${QUOLL_CODECS_TESTS}/badfiles.cpp
  ${QUOLL_CODECS_TESTS}/gifwriter.cpp ${QUOLL_CODECS_TESTS}/fixtures.cpp)
target_link_libraries(codecs_bad PRIVATE ZLIB::ZLIB)

# A fuzz target per reader. Every build makes replay drivers that CI runs over
# the stored bad files; the libFuzzer targets are made in fuzz.cmake.
foreach(reader png jpeg tiff gif)
  add_executable(replay_${reader} ${QUOLL_CODECS_TESTS}/fuzz/replay.cpp
                 ${QUOLL_CODECS_TESTS}/fuzz/fuzz_${reader}.cpp)
  target_link_libraries(replay_${reader} PRIVATE gdk_quoll)
  add_test(NAME codecs_replay.${reader}
           COMMAND ${QUOLL_XVFB} 24 shm $<TARGET_FILE:replay_${reader}> ${QUOLL_CODECS_TESTS}/data)
  set_tests_properties(codecs_replay.${reader} PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
endforeach()
