# The release archive dist/vok-VERSION-win32.zip (target vok_package, built with the rest):
# the four DLLs and vokhost.exe in bin/, the header, the import libraries, a README for
# users, the manual, the changelog, the licence and the C example.
set(VOK_PACKAGE_NAME vok-${PROJECT_VERSION}-win32)
set(VOK_PACKAGE ${CMAKE_SOURCE_DIR}/dist/${VOK_PACKAGE_NAME}.zip CACHE INTERNAL "")

configure_file(${CMAKE_SOURCE_DIR}/package/README.txt.in ${CMAKE_BINARY_DIR}/package/README.txt
  @ONLY)
# The user's manual: the README's command sections in a template of the archive's own.
set(manual ${CMAKE_BINARY_DIR}/package/MANUAL.md)
set(manual_tool ${CMAKE_SOURCE_DIR}/tools/package/make_manual.py)
# Its command counts come from the export lists.
set(manual_defs "")
foreach(dll vok_tune vok_pix vok_duo vok_dx)
  list(APPEND manual_defs ${CMAKE_SOURCE_DIR}/libs/${dll}/${dll}.def)
endforeach()
add_custom_command(OUTPUT ${manual}
  COMMAND ${Python3_EXECUTABLE} ${manual_tool} ${CMAKE_SOURCE_DIR}/package/MANUAL.md.in
    ${CMAKE_SOURCE_DIR}/README.md ${PROJECT_VERSION} ${manual} ${manual_defs}
  DEPENDS ${manual_tool} ${CMAKE_SOURCE_DIR}/tools/implib/def_list.py
    ${CMAKE_SOURCE_DIR}/package/MANUAL.md.in ${CMAKE_SOURCE_DIR}/README.md ${manual_defs}
  COMMENT "User's manual MANUAL.md")
set(entries
  README.txt=${CMAKE_BINARY_DIR}/package/README.txt
  MANUAL.md=${manual}
  CHANGELOG.md=${CMAKE_SOURCE_DIR}/CHANGELOG.md
  LICENSE=${CMAKE_SOURCE_DIR}/LICENSE
  include/vok.h=${CMAKE_SOURCE_DIR}/include/vok.h
  bin/vokhost.exe=$<TARGET_FILE:vokhost>)
set(depends ${CMAKE_BINARY_DIR}/package/README.txt ${manual}
  ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/include/vok.h
  vokhost)
# One C host of each DLL.
foreach(example play_song stamp_sprite music_and_sprite play_sound)
  list(APPEND entries examples/${example}.c=${CMAKE_SOURCE_DIR}/examples/${example}.c)
  list(APPEND depends ${CMAKE_SOURCE_DIR}/examples/${example}.c)
endforeach()
foreach(dll vok_tune vok_pix vok_duo vok_dx)
  get_target_property(implib ${dll} VOK_IMPORT_LIBRARY)
  list(APPEND entries bin/${dll}.dll=$<TARGET_FILE:${dll}> lib/${dll}.lib=${implib})
  list(APPEND depends ${dll} ${implib})
endforeach()

set(tool ${CMAKE_SOURCE_DIR}/tools/package/make_archive.py)
add_custom_command(OUTPUT ${VOK_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/dist
  COMMAND ${Python3_EXECUTABLE} ${tool} ${VOK_PACKAGE} ${VOK_PACKAGE_NAME} ${entries}
  DEPENDS ${depends} ${tool}
  COMMENT "Release archive ${VOK_PACKAGE_NAME}.zip")
add_custom_target(vok_package ALL DEPENDS ${VOK_PACKAGE})
