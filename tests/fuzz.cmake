# Fuzzing every parser: the readers (fuzz targets in codecs/fuzz and
# load/fuzz), the settings file, the palette file and the whole load
# dispatcher with its renders (fuzz/). Each target starts from its kept
# corpus, fuzz/corpus/NAME, and from the files kept by name that once broke
# something: under a fail/ folder (must give nothing) or a survive/ folder
# (must not crash), which every build replays.
#
# With clang and -DQUOLL_FUZZ=ON the library's objects are instrumented for
# coverage and the libFuzzer binaries fuzz_NAME are made (target "fuzzers");
# fuzz/run.sh runs them all for a bounded time, as tools/test.sh does.
option(QUOLL_FUZZ "Instrument the library and make the libFuzzer targets (clang)" OFF)
set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
set(QUOLL_FUZZ_ON OFF)
if(QUOLL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QUOLL_FUZZ_ON ON)
  target_compile_options(gdk_quoll_obj PRIVATE -fsanitize=fuzzer-no-link)
  add_custom_target(fuzzers)
endif()
# What fuzz/run.sh runs: one line a target, its name and its seed folders.
set(QUOLL_FUZZ_LIST ${CMAKE_CURRENT_BINARY_DIR}/fuzzers.txt)
file(WRITE ${QUOLL_FUZZ_LIST} "")

# quoll_fuzzer(NAME SOURCE [SEED_FOLDER...])
function(quoll_fuzzer name source)
  if(NOT QUOLL_FUZZ_ON)
    return()
  endif()
  add_executable(fuzz_${name} ${source})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE gdk_quoll_obj)
  add_dependencies(fuzzers fuzz_${name})
  string(JOIN " " seeds ${FUZZ_DIR}/corpus/${name} ${ARGN})
  file(APPEND ${QUOLL_FUZZ_LIST} "${name} ${seeds}\n")
endfunction()

set(T ${CMAKE_CURRENT_LIST_DIR})
foreach(reader png jpeg tiff gif)
  quoll_fuzzer(${reader} ${T}/codecs/fuzz/fuzz_${reader}.cpp ${T}/codecs/data)
endforeach()
foreach(reader pnm bmp xpm tav)
  quoll_fuzzer(${reader} ${T}/load/fuzz/fuzz_${reader}.cpp ${T}/load/fail/${reader} ${T}/load/survive/${reader})
endforeach()
quoll_fuzzer(settings ${FUZZ_DIR}/fuzz_settings.cpp ${PROJECT_SOURCE_DIR}/data)
quoll_fuzzer(palette ${FUZZ_DIR}/fuzz_palette.cpp ${PROJECT_SOURCE_DIR}/data)
# The dispatcher starts from everything the readers start from.
quoll_fuzzer(load ${FUZZ_DIR}/fuzz_load.cpp ${FUZZ_DIR}/corpus ${T}/codecs/data ${T}/load/fail ${T}/load/survive)

# Every build replays the new targets over their kept files (and the corpus,
# which must not crash either), each on a private server.
foreach(name settings palette load)
  add_executable(replay_${name} ${T}/load/fuzz/replay_main.cpp ${FUZZ_DIR}/fuzz_${name}.cpp)
  target_link_libraries(replay_${name} PRIVATE gdk_quoll_obj)
  foreach(kind fail survive corpus)
    file(GLOB cases CONFIGURE_DEPENDS ${FUZZ_DIR}/${kind}/${name}/*)
    if(name STREQUAL "load" AND kind STREQUAL "corpus")
      file(GLOB_RECURSE cases CONFIGURE_DEPENDS ${FUZZ_DIR}/corpus/*)  # the dispatcher takes them all
    endif()
    if(NOT cases)
      continue()
    endif()
    set(args ${cases})
    if(kind STREQUAL "fail")
      set(args --expect-null ${cases})
    endif()
    add_test(NAME fuzz.${kind}.${name} COMMAND ${QUOLL_XVFB} 24 shm $<TARGET_FILE:replay_${name}> ${args})
    set_tests_properties(fuzz.${kind}.${name} PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
  endforeach()
endforeach()
