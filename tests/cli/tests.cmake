# The manual page test reads the page's troff source.
target_compile_definitions(cli_tests PRIVATE VARNEL_CLI_MAN_PAGE="${CMAKE_SOURCE_DIR}/docs/man/varnel-cli.1")
