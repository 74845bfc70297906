# Build conventions shared by every target.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off)
if(QBP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every folder below ROOT that holds a CMakeLists.txt, shallowest first.
function(qbp_add_folders root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(dir "${l}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    string(REPLACE "/" "_" bin "${rel}")
    add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/${bin}")
  endforeach()
endfunction()

# qbp_library(NAME <target> [RECURSE] [DEPS <targets>...])
# One static library from the .cpp files of the calling folder (and its subfolders with
# RECURSE); the folder's parent (src/ or platform/) is on the include path, so headers
# are included as "foundation/URL.h" or "audio/fx/misc/XMLwrapper.h".
function(qbp_library)
  cmake_parse_arguments(A "RECURSE" "NAME" "DEPS" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  if(srcs)
    add_library(${A_NAME} STATIC ${srcs})
    target_include_directories(${A_NAME} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/platform")
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/platform")
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
endfunction()

# qbp_test(NAME <target> [DEPS <targets>...]): one GoogleTest program from the calling
# folder's .cpp files, registered with CTest test by test.
function(qbp_test)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${A_NAME} ${srcs})
  target_include_directories(${A_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} qbp_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${A_NAME} PRIVATE QBP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# qbp_bench(NAME <target> [DEPS <targets>...]): one Google Benchmark program.
function(qbp_bench)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
