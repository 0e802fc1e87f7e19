# The shipped program end to end: its self-update under Wine, from a question
# answered to the new version running, and the release script.

# Throw-away signing identities, made once per build folder: a test root, the
# test publisher and another publisher under it.
set(VANDRA_E2E_CERTIFICATES ${CMAKE_CURRENT_BINARY_DIR}/e2e-certificates)
if(NOT EXISTS ${VANDRA_E2E_CERTIFICATES}/publisher.sha256)
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make-publishers.sh ${VANDRA_E2E_CERTIFICATES}
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "tests/e2e/make-publishers.sh failed (${made})")
  endif()
endif()
file(STRINGS ${VANDRA_E2E_CERTIFICATES}/publisher.sha256 VANDRA_E2E_PIN LIMIT_COUNT 1)

# Versions N-1, N and N+1 around the project's, one hundredth apart.
if(NOT PROJECT_VERSION MATCHES "^([0-9]+)\\.([0-9][0-9])$")
  message(FATAL_ERROR "project version \"${PROJECT_VERSION}\": two decimals expected")
endif()
math(EXPR VANDRA_E2E_HUNDREDTHS "${CMAKE_MATCH_1} * 100 + 1${CMAKE_MATCH_2} - 100")
set(VANDRA_E2E_PROGRAMS)
foreach(role older current newer)
  if(role STREQUAL older)
    math(EXPR hundredths "${VANDRA_E2E_HUNDREDTHS} - 1")
  elseif(role STREQUAL newer)
    math(EXPR hundredths "${VANDRA_E2E_HUNDREDTHS} + 1")
  else()
    set(hundredths ${VANDRA_E2E_HUNDREDTHS})
  endif()
  math(EXPR major "${hundredths} / 100")
  math(EXPR minor "${hundredths} % 100")
  if(minor LESS 10)
    set(minor 0${minor})
  endif()
  set(VANDRA_E2E_VERSION_${role} ${major}.${minor})
  # The program of that version, pinned to the test publisher.
  vandra_identity(self_update_identity_${role} ${major}.${minor} "${VANDRA_E2E_PIN}")
  vandra_program(self_update_${role} self_update_identity_${role})
  list(APPEND VANDRA_E2E_PROGRAMS $<TARGET_FILE:self_update_${role}>)
endforeach()

# Answers the program's windows from outside and reads what the test checks.
add_executable(self_update_driver e2e/SelfUpdateDriver.cpp support/WindowQueries.cpp)
target_compile_options(self_update_driver PRIVATE ${VANDRA_WARNINGS})
target_include_directories(self_update_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${VANDRA_SOURCE_ROOT}/src)
target_link_libraries(self_update_driver PRIVATE crypt32 version advapi32 user32)

vandra_host_test(self_update_end_to_end
         USES self_update_driver exit_request self_update_older self_update_current self_update_newer
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/self-update.sh ${VANDRA_E2E_CERTIFICATES}
                 $<TARGET_FILE:self_update_driver> $<TARGET_FILE:exit_request> ${VANDRA_E2E_PROGRAMS}
                 ${VANDRA_E2E_VERSION_older} ${VANDRA_E2E_VERSION_current} ${VANDRA_E2E_VERSION_newer})
# It trusts its root in the prefix and starts the program's main windows.
set_tests_properties(self_update_end_to_end PROPERTIES RESOURCE_LOCK top_level_windows TIMEOUT 900)

# The release script with a throw-away key. Its build folder goes beside this
# one, at the same depth, so that the compiler cache serves the i686 build's objects.
get_filename_component(VANDRA_BUILD_PARENT ${CMAKE_BINARY_DIR} DIRECTORY)
vandra_host_test(release_script USES self_update_driver
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/release-script.sh $<TARGET_FILE:self_update_driver>
                 ${VANDRA_E2E_VERSION_newer} ${VANDRA_BUILD_PARENT})
set_tests_properties(release_script PROPERTIES TIMEOUT 900)

# "Cannot write": the game folder on a read-only bind mount in a private mount
# namespace, under a prefix and a wineserver of the test's own (a few seconds).
vandra_host_test(read_only_game USES ui_tests Vandra
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/read-only-game.sh $<TARGET_FILE:ui_tests> $<TARGET_FILE:Vandra>)
set_tests_properties(read_only_game PROPERTIES TIMEOUT 180)

# "Vandra.exe /update": exit codes, the report, nothing on screen, and the
# hand-over to a running instance, with a prefix and port 80 of its own.
add_executable(unattended_driver e2e/UnattendedDriver.cpp support/WindowQueries.cpp)
target_compile_options(unattended_driver PRIVATE ${VANDRA_WARNINGS})
target_include_directories(unattended_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${VANDRA_SOURCE_ROOT}/src)
target_link_libraries(unattended_driver PRIVATE user32)
vandra_host_test(unattended_update USES unattended_driver exit_request recording_client Vandra
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/unattended-update.sh $<TARGET_FILE:unattended_driver>
                 $<TARGET_FILE:exit_request> $<TARGET_FILE:recording_client> $<TARGET_FILE:Vandra> ${PROJECT_VERSION})
set_tests_properties(unattended_update PROPERTIES TIMEOUT 600)
add_dependencies(unattended_driver exit_request recording_client)
