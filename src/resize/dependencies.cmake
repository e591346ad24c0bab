# The resampler's row loops are written for the vectoriser, which -O2's cheap cost model leaves
# alone where a loop needs an alias check or a remainder.
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/Resampler.cpp" PROPERTIES
                            COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
