# The DirectX players of vok_dx: media window, sound slots and bank, music segments.
add_library(vok_dxmedia OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/media_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_bank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wide_path.cpp)
target_include_directories(vok_dxmedia PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vok_dxmedia PUBLIC vok_platform ole32 oleaut32 uuid strmiids dsound dxguid winmm)
