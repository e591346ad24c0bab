# Colour profiles are read and applied by lcms2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(${name} PUBLIC PkgConfig::LCMS2)
