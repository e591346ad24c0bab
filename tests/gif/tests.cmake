# giflib serves the GIF tests as an independent reference decoder and encoder; the painter
# tests read the suites' reference frames with libpng.
find_package(GIF REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(gif_tests PRIVATE GIF::GIF PNG::PNG)
