# The helper's system-call filter is built through libseccomp.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SECCOMP REQUIRED IMPORTED_TARGET libseccomp)
target_link_libraries(${name} PRIVATE PkgConfig::SECCOMP)
# Sanitizer builds map terabytes of shadow memory, which an address-space limit cannot allow.
if(VARNEL_SANITIZE OR VARNEL_SANITIZE_THREADS)
  target_compile_definitions(${name} PRIVATE VARNEL_SANITIZED=1)
endif()
