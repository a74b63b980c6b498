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
# the stored bad files; clang builds also make the libFuzzer binaries, over
# objects of the library instrumented for coverage.
foreach(reader png jpeg tiff gif)
  add_executable(replay_${reader} ${QUOLL_CODECS_TESTS}/fuzz/replay.cpp
                 ${QUOLL_CODECS_TESTS}/fuzz/fuzz_${reader}.cpp)
  target_link_libraries(replay_${reader} PRIVATE gdk_quoll)
  add_test(NAME codecs_replay.${reader}
           COMMAND ${QUOLL_XVFB} 24 shm $<TARGET_FILE:replay_${reader}> ${QUOLL_CODECS_TESTS}/data)
  set_tests_properties(codecs_replay.${reader} PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
endforeach()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_library(gdk_quoll_fuzz_obj OBJECT ${QUOLL_SOURCES})
  set_target_properties(gdk_quoll_fuzz_obj PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(gdk_quoll_fuzz_obj PUBLIC ${PROJECT_SOURCE_DIR}/include
                             ${PROJECT_SOURCE_DIR}/src ${GIF_INCLUDE_DIR})
  target_compile_options(gdk_quoll_fuzz_obj PRIVATE -fsanitize=fuzzer-no-link,address)
  target_link_libraries(gdk_quoll_fuzz_obj PUBLIC PkgConfig::GDK PkgConfig::CODECS ${GIF_LIBRARY})
  foreach(reader png jpeg tiff gif)
    add_executable(fuzz_${reader} ${QUOLL_CODECS_TESTS}/fuzz/fuzz_${reader}.cpp)
    target_compile_options(fuzz_${reader} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(fuzz_${reader} PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(fuzz_${reader} PRIVATE gdk_quoll_fuzz_obj)
  endforeach()
endif()
