# The conversion tests read the GIF files they write with giflib, through the reference helpers
# of the GIF tests; the painter tests read the suites' reference frames with libpng.
find_package(GIF REQUIRED)
find_package(PNG REQUIRED)
if(TARGET gifcolor_tests)
  target_sources(gifcolor_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../GifTestSupport.cpp")
  target_link_libraries(gifcolor_tests PRIVATE GIF::GIF PNG::PNG)
endif()
