# The resource-limit and destination-safety tests. The limit tests start varnel-cli under an
# address-space limit, which the sanitizers' shadow memory cannot live with: sanitized builds
# skip the cases whose failure the limit causes (and say so) and run the others without it.
varnel_test(safety_tests tests/safety varnel_cli varnel_format_codecs)
add_dependencies(safety_tests varnel-cli)
target_compile_definitions(safety_tests PRIVATE VARNEL_CLI_PATH="$<TARGET_FILE:varnel-cli>")
if(VARNEL_SANITIZE OR VARNEL_SANITIZE_THREADS)
  target_compile_definitions(safety_tests PRIVATE VARNEL_SANITIZED=1)
endif()
