# AVIF coding goes through the system's libavif (its AV1 codecs come with it).
find_package(PkgConfig REQUIRED)
pkg_check_modules(AVIF REQUIRED IMPORTED_TARGET libavif)
target_link_libraries(${name} PUBLIC PkgConfig::AVIF)
