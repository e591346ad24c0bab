# JPEG coding rests on the system's libjpeg. Its fatal errors are caught by guarded calls
# written in C (JPEGGuard.c), so that the library's jump back never crosses a C++ frame.
find_package(JPEG REQUIRED)
target_sources(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src/graphics/JPEGGuard.c")
target_link_libraries(${name} PUBLIC JPEG::JPEG)
