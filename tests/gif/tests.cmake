# giflib serves the GIF tests as an independent reference decoder and encoder.
find_package(GIF REQUIRED)
target_link_libraries(gif_tests PRIVATE GIF::GIF)
