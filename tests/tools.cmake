# The programs: quoll-view on a real server (its window read back), and
# quoll-convert's cases; their help, versions and manual pages.
quoll_add_test(tools_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/view_test.cpp DEPTHS 24 16)
set_property(TEST tools_view.d24.shm tools_view.d16.shm APPEND PROPERTY ENVIRONMENT "QUOLL_VIEW=$<TARGET_FILE:quoll-view>")

add_test(NAME tools_convert_cases
  COMMAND ${QUOLL_XVFB} 24 shm ${CMAKE_CURRENT_LIST_DIR}/tools/convert_cases.sh $<TARGET_FILE:quoll-convert>)
add_test(NAME tools_help_and_manuals
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tools/help_and_manuals.sh ${PROJECT_SOURCE_DIR}/examples
          $<TARGET_FILE:quoll-view> $<TARGET_FILE:quoll-convert> $<TARGET_FILE:quoll-demo>)
set_tests_properties(tools_convert_cases tools_help_and_manuals PROPERTIES
  ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
add_test(NAME tools_installed_palette
  COMMAND ${QUOLL_XVFB} 8 shm ${CMAKE_CURRENT_LIST_DIR}/tools/installed_palette.sh ${PROJECT_BINARY_DIR})
set_tests_properties(tools_installed_palette PROPERTIES ENVIRONMENT "${QUOLL_TEST_ENV}" TIMEOUT 300)
