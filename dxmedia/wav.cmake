# The WAV reader: built on both trees, linked into vok_dx and the reader's tests.
add_library(vok_wav OBJECT ${CMAKE_CURRENT_LIST_DIR}/wav_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/wav_format.cpp)
target_link_libraries(vok_wav PUBLIC vok_host vok_platform)
if(WIN32)
  target_link_libraries(vok_wav PUBLIC winmm)
endif()
