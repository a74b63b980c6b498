# Start-up, the settings file and the context accessors.
set(CTX_DIR ${CMAKE_CURRENT_LIST_DIR}/context)
quoll_add_test(context_startup SOURCES ${CTX_DIR}/startup_test.cpp
               DEPTHS 8 15 16 24 BOTH_SHM)
quoll_add_test(context_rules SOURCES ${CTX_DIR}/rules_test.cpp DEPTHS 24 NOSHM INTERNAL)
quoll_add_test(context_accessors SOURCES ${CTX_DIR}/accessors_test.cpp DEPTHS 8 15 16 24)
quoll_add_test(context_settings SOURCES ${CTX_DIR}/settings_test.cpp DEPTHS 8 24 BOTH_SHM INTERNAL)
quoll_add_test(context_probe SOURCES ${CTX_DIR}/probe_test.cpp DEPTHS 8 24 BOTH_SHM)
target_link_libraries(context_probe PRIVATE ${CMAKE_DL_LIBS})
quoll_add_test(context_last_error SOURCES ${CTX_DIR}/last_error_test.cpp INTERNAL)
