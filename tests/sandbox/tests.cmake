# The decoding sandbox: readers that misbehave on purpose, run by the tests' decoding helper.
varnel_test(sandbox_tests tests/sandbox varnel_cli varnel_format_codecs varnel_tinyformat varnel_metafile_player)
add_dependencies(sandbox_tests varnel-decode-test)
# A test refuses itself namespaces through a system-call filter of its own.
target_link_libraries(sandbox_tests PRIVATE PkgConfig::SECCOMP)
# Under the sanitizers a helper has no address-space limit, and a fault is reported by the
# sanitizer's own handler, which ends the process with an exit code instead of the signal.
if(VARNEL_SANITIZE OR VARNEL_SANITIZE_THREADS)
  target_compile_definitions(sandbox_tests PRIVATE VARNEL_SANITIZED=1)
endif()
