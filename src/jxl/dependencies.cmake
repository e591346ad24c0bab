# JPEG XL coding goes through the system's libjxl and its thread runner.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
target_link_libraries(${name} PUBLIC PkgConfig::JXL)
