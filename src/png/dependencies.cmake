find_package(ZLIB REQUIRED)
target_link_libraries(${name} PUBLIC ZLIB::ZLIB)
# The per-byte filter loops of the encoder and decoder are written to vectorise; -O3 lets the
# compiler do so in optimised builds.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/png/PNGEncoder.cpp" "${CMAKE_SOURCE_DIR}/src/png/PNGDecoder.cpp"
  TARGET_DIRECTORY ${name} PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
