# Helpers shared by every folder's CMakeLists.txt.

# Adds each named folder, or each of its child folders, that has a CMakeLists.txt.
# Lets each area own its own build file without touching this one.
function(vok_add_children)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    elseif(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
      list(SORT children)
      foreach(child ${children})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
          add_subdirectory(${dir}/${child})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# GoogleTest: the system's on the native build; compiled from Debian's sources with the
# cross compiler on the win32 build.
macro(vok_find_test_frameworks)
  if(VOK_TESTS)
    if(WIN32)
      set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      # The sources are not ours to keep warning-free.
      foreach(t gtest gtest_main gmock gmock_main)
        if(TARGET ${t})
          target_compile_options(${t} PRIVATE -Wno-error)
          # std::mutex is missing in MinGW's win32 thread model; see the header.
          target_compile_options(${t} PUBLIC -include ${CMAKE_SOURCE_DIR}/cmake/gtest-mingw-notification.h)
        endif()
      endforeach()
    else()
      find_package(GTest REQUIRED)
      include(GoogleTest)
    endif()
  endif()
  if(VOK_BENCH AND NOT WIN32)
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
      set(VOK_BENCH OFF)
    endif()
  endif()
endmacro()

# A unit test program registered with CTest. On the win32 build CTest runs it through
# Wine (CMAKE_CROSSCOMPILING_EMULATOR); LABELS tells the test script which tier it is.
function(vok_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(WIN32)
    target_link_libraries(${name} PRIVATE ${A_LIBS} gmock gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
  if(NOT WIN32)
    # A temporary folder of this build tree's own: the tests of other trees on the same
    # machine write files of the same names at the same time.
    set(tmp ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
    file(MAKE_DIRECTORY ${tmp})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TEST_TMPDIR=${tmp}/")
  endif()
endfunction()

# What the code of a shipped DLL is compiled with. Nothing throws and nothing asks for a
# type at run time, so the runtime's exception and type machinery stays out; each function
# and datum in its own section lets the link drop what no command reaches.
set(VOK_DLL_CODE_OPTIONS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -ffunction-sections -fdata-sections)

# A version resource for a shipped file: the release's version, the product's name and
# copyright, DESCRIPTION and the file's name (TYPE is VFT_DLL or VFT_APP).
function(vok_version_resource target description type)
  set(VOK_RC_DESCRIPTION "${description}")
  set(VOK_RC_TYPE ${type})
  if(type STREQUAL "VFT_DLL")
    set(VOK_RC_FILENAME ${target}.dll)
  else()
    set(VOK_RC_FILENAME ${target}.exe)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# A DLL built as the shipped ones are: exports exactly the names of its .def list, into
# dist/ (or OUTPUT_DIR). LIBS are the object libraries of its code (built lean, see
# above) and the system libraries. A shipped DLL gives its DESCRIPTION: it gets a version
# resource and, beside it, its import library NAME.lib.
function(vok_add_dll name)
  cmake_parse_arguments(A "" "OUTPUT_DIR;DESCRIPTION" "LIBS" ${ARGN})
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${VOK_DIST_DIR})
  endif()
  set(def ${CMAKE_CURRENT_SOURCE_DIR}/${name}.def)
  add_library(${name} SHARED ${def})
  foreach(lib ${A_LIBS})
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      target_compile_options(${lib} PRIVATE ${VOK_DLL_CODE_OPTIONS})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE vok_dll_runtime ${A_LIBS})
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  # A preferred load address from the DLL's name, not from the output path as the linker's
  # automatic one: the same DLL from any build folder, and the DLLs apart from each other.
  string(MD5 hash ${name})
  string(SUBSTRING ${hash} 0 3 slot)
  math(EXPR base "0x60000000 + (0x${slot} << 16)" OUTPUT_FORMAT HEXADECIMAL)
  target_link_options(${name} PRIVATE -Wl,--image-base,${base})
  # Shipped without the debug sections that the static runtime libraries carry.
  target_link_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LINKER_LANGUAGE CXX
    RUNTIME_OUTPUT_DIRECTORY ${A_OUTPUT_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIR})
  if(NOT A_DESCRIPTION)
    return()
  endif()
  vok_version_resource(${name} "${A_DESCRIPTION}" VFT_DLL)

  # For C and C++ hosts: the import library in the short form that both the MinGW and
  # the MSVC linker read (MinGW's own libNAME.dll.a would import other names).
  set(implib ${A_OUTPUT_DIR}/${name}.lib)
  set(tool ${CMAKE_SOURCE_DIR}/tools/implib)
  add_custom_command(OUTPUT ${implib}
    COMMAND ${Python3_EXECUTABLE} ${tool}/make_implib.py ${def} ${name}.dll ${implib}
    DEPENDS ${def} ${tool}/make_implib.py ${tool}/def_list.py
    COMMENT "Import library ${name}.lib")
  add_custom_target(${name}_implib ALL DEPENDS ${implib})
  set_target_properties(${name} PROPERTIES VOK_IMPORT_LIBRARY ${implib})
endfunction()

# A libFuzzer target (clang; the fuzz folders are added only with VOK_FUZZ) with a short
# CTest run over its committed seeds in corpus/. New inputs go to a folder of the build,
# so the committed seeds stay as they are. ARGS are further libFuzzer options.
function(vok_add_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${sanitizers} -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE ${sanitizers})
  target_link_libraries(${name} PRIVATE vok_host ${A_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=20 ${A_ARGS} ${work} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
