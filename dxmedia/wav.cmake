# The WAV reader: built on both trees, linked into vok_dx and the reader's tests.
add_library(vok_wav OBJECT ${CMAKE_CURRENT_LIST_DIR}/wav_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/wav_format.cpp)
target_link_libraries(vok_wav PUBLIC vok_host vok_platform)
if(WIN32)
  target_link_libraries(vok_wav PUBLIC winmm)
endif()
# Ogg Vorbis: the page and header checks and the decoder, on both trees, linked into
# vok_dx, the decoder's tests, its fuzzer and its benchmark.
add_library(vok_ogg OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/ogg_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vorbis_headers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ogg_vorbis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stb_vorbis_unit.c)
target_include_directories(vok_ogg PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vok_ogg PUBLIC vok_platform)
target_include_directories(vok_ogg PRIVATE ${VOK_STB_DIR})
# The decoder is taken as its package has it: its own warnings are not ours to fix. Its
# float-to-sample conversion lets a forged file's huge values wrap a signed int, which
# -fwrapv makes defined.
set(VOK_STB_OPTIONS -w -fwrapv CACHE INTERNAL "")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/stb_vorbis_unit.c PROPERTIES COMPILE_OPTIONS "${VOK_STB_OPTIONS}")
if(NOT WIN32)
  target_link_libraries(vok_ogg PUBLIC m)
endif()
