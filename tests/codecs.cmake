# The codec readers (PNG, JPEG, TIFF, GIF) against the real tools' decoders.
set(QUOLL_CODECS_TESTS ${CMAKE_CURRENT_LIST_DIR}/codecs)
quoll_add_test(codecs_png SOURCES ${QUOLL_CODECS_TESTS}/png_test.cpp ${QUOLL_CODECS_TESTS}/fixtures.cpp)
quoll_add_test(codecs_formats SOURCES ${QUOLL_CODECS_TESTS}/jpeg_test.cpp ${QUOLL_CODECS_TESTS}/tiff_test.cpp
  ${QUOLL_CODECS_TESTS}/gif_test.cpp ${QUOLL_CODECS_TESTS}/gifwriter.cpp ${QUOLL_CODECS_TESTS}/fixtures.cpp)
