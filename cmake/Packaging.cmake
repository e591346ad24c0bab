# The Debian package `varnel` (cpack -G DEB, run by scripts/package.sh): everything
# `cmake --install` puts under /usr. The runtime dependencies are computed from the binaries
# by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Varnel developers")
set(CPACK_PACKAGE_CONTACT "The Varnel developers <varnel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter for raster images")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnel converts pictures in batches. Collect image files in a list, pick one destination
format (BMP, JPEG, PNG or GIF) and convert them all at once; each output is saved next to
its source under the same name with the new extension.
It reads BMP, ICO, WMF, EMF, JPEG, GIF and PNG files. The package holds the desktop
program varnel and the command-line converter varnel-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its windowing-system plugins at run time, out of dpkg-shlibdeps' sight; Qt's own
# packages recommend them the same way.
if(TARGET varnel)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-qpa-plugins)
endif()

include(CPack)
