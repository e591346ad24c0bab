find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpmux libwebpdemux)
target_link_libraries(${name} PUBLIC PkgConfig::WEBP)
