# The PNG tests compare against an independent decoder (libpng) and call pngcheck on what the
# codec writes.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
if(TARGET png_tests)
  target_link_libraries(png_tests PRIVATE PNG::PNG ZLIB::ZLIB)
endif()
