# The manual page test reads the page's troff source.
target_compile_definitions(cli_tests PRIVATE VARNEL_CLI_MAN_PAGE="${CMAKE_SOURCE_DIR}/docs/man/varnel-cli.1")
# The metafile module test runs the built program, which opens the player module beside it.
target_compile_definitions(cli_tests PRIVATE VARNEL_CLI_PROGRAM="$<TARGET_FILE:varnel-cli>")
add_dependencies(cli_tests varnel-cli)
# Whole-program tests of varnel-cli: stopping by signal, and batches spread by GNU parallel.
add_test(NAME cli_interrupts COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/interrupt.sh" $<TARGET_FILE:varnel-cli>
         "${VARNEL_TESTDATA}")
set_tests_properties(cli_interrupts PROPERTIES TIMEOUT 300)
# GNU parallel is a test dependency (Debian package "parallel"); without it the test fails.
add_test(NAME cli_distributed COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/distributed.sh" $<TARGET_FILE:varnel-cli>
         "${VARNEL_TESTDATA}")
set_tests_properties(cli_distributed PROPERTIES TIMEOUT 120)
# A named pipe in the list is refused at once instead of stalling the run.
add_test(NAME cli_special_files COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/special-files.sh" $<TARGET_FILE:varnel-cli>)
set_tests_properties(cli_special_files PROPERTIES TIMEOUT 60)
# Two processes writing the same names, and a folder reached by two names at -j 15.
add_test(NAME cli_races COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/races.sh" $<TARGET_FILE:varnel-cli>)
set_tests_properties(cli_races PROPERTIES TIMEOUT 300)
if(VARNEL_SANITIZE_THREADS)
  # Each of its few hundred starts of varnel-cli takes ThreadSanitizer's set-up time.
  set_tests_properties(cli_races PROPERTIES TIMEOUT 900)
endif()
# The run's memory budget: claims of large pictures convert one after another. Sanitized builds
# cannot run under an address-space limit, so they run only the --memory-limit part (with
# smaller claims and budget under ThreadSanitizer).
if(VARNEL_SANITIZE_THREADS)
  add_test(NAME cli_memory COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/memory.sh" $<TARGET_FILE:varnel-cli> thread-sanitized)
elseif(VARNEL_SANITIZE)
  add_test(NAME cli_memory COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/memory.sh" $<TARGET_FILE:varnel-cli> sanitized)
else()
  add_test(NAME cli_memory COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/memory.sh" $<TARGET_FILE:varnel-cli>)
endif()
set_tests_properties(cli_memory PROPERTIES TIMEOUT 300)
