# Every fuzz target's corpus replayed as an ordinary test, so that CI re-checks each input
# found while fuzzing (under the sanitizers when VARNEL_SANITIZE is on).
file(GLOB fuzz_targets CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/*_fuzzer.cpp")
foreach(source IN LISTS fuzz_targets)
  get_filename_component(target "${source}" NAME_WE)
  string(REGEX REPLACE "_fuzzer$" "" corpus "${target}")
  add_executable(${target}_replay "${source}" "${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp")
  target_link_libraries(${target}_replay PRIVATE varnel_run varnel_metafile_player varnel_format_codecs)
  add_test(NAME fuzz_corpus_${corpus} COMMAND ${target}_replay "${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus}")
  set_tests_properties(fuzz_corpus_${corpus} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
