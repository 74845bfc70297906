# Build conventions shared by every target.

# ccache, when installed, keyed on paths relative to the checkout so that clones share it.
find_program(QBP_CCACHE ccache)
if(QBP_CCACHE)
  set(launcher "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;${QBP_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER "${launcher}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
endif()

add_compile_options(-Wall -Wextra -ffp-contract=off)
# A program or library records only the shared libraries it calls into.
add_link_options("LINKER:--as-needed")
if(QBP_WERROR)
  add_compile_options(-Werror)
endif()
if(QBP_SANITIZE AND QBP_TSAN)
  message(FATAL_ERROR "QBP_SANITIZE and QBP_TSAN cannot be combined; use two build folders")
endif()
if(QBP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QBP_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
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

# qbp_library(NAME <target> [RECURSE] [LAYER core|view|media] [SOURCES <files>...]
#             [EXCLUDE <files>...] [DEPS <targets>...])
# One static library from the .cpp files of the calling folder (and its subfolders with
# RECURSE), or from SOURCES, less EXCLUDE; the folder's parent (src/ or platform/) is on
# the include path, so headers are included as "foundation/URL.h" or
# "audio/fx/misc/XMLwrapper.h".
# A folder under platform/ instead adds its objects to the shared library of its LAYER
# (core when not given; see qbp_platform_library below) and <target> names that library.
function(qbp_library)
  cmake_parse_arguments(A "RECURSE" "NAME;LAYER" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(A_SOURCES)
    list(TRANSFORM A_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE srcs)
  elseif(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  foreach(x IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${x}")
  endforeach()
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(rel MATCHES "^platform/")
    if(NOT A_LAYER)
      set(A_LAYER core)
    endif()
    qbp_platform_part("${A_NAME}" "${srcs}" "${A_DEPS}" "${A_LAYER}")
  elseif(srcs)
    add_library(${A_NAME} STATIC ${srcs})
    target_include_directories(${A_NAME} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/platform")
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/platform")
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The platform builds four shared libraries, split by what they need from outside:
#   core   qbp_platform        dispatch, Foundation, property lists, audio units, the engine
#                              graph, audio formats and buffers, music sequences and MIDI files
#   view   qbp_platform_view   views and drawing (Cairo, Pango), web view model; uses core
#   media  qbp_platform_media  audio files (FFmpeg), conversion, output drivers (PortAudio,
#                              libsndfile), the music player's synthesizer (FluidSynth); uses core
#   net    qbp_platform_net    URL transfers (libcurl); uses core
# Every platform singleton (main queue, output writer, registry) lives in exactly one of
# them, so a plug-in and its host share it however the host is linked. The plug-in links
# core and view only; core loads media on first use of a driver, converter or synthesizer,
# and net on the first URL transfer.
# Each part adds an object library; <name> becomes an interface target standing for its
# layer's library plus the part's outside dependencies.
function(qbp_platform_part name srcs deps layer)
  set(outside "")
  foreach(d IN LISTS deps)
    if(NOT d MATCHES "^platform_")
      list(APPEND outside "${d}")
    endif()
  endforeach()
  if(layer STREQUAL "core")
    set(lib qbp_platform)
  else()
    set(lib qbp_platform_${layer})
  endif()
  if(srcs)
    add_library(${name}_objects OBJECT ${srcs})
    target_include_directories(${name}_objects PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/platform")
    target_link_libraries(${name}_objects PUBLIC ${outside})
    set_property(GLOBAL APPEND PROPERTY QBP_PLATFORM_PARTS_${layer} ${name}_objects)
  endif()
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/platform")
  target_link_libraries(${name} INTERFACE ${lib} ${outside})
endfunction()

# Called once after every platform folder was added. Each library must resolve all its
# symbols from the libraries below it (--no-undefined), so no layer reaches up.
function(qbp_platform_library)
  foreach(layer core view media net)
    get_property(parts GLOBAL PROPERTY QBP_PLATFORM_PARTS_${layer})
    if(layer STREQUAL "core")
      set(lib qbp_platform)
    else()
      set(lib qbp_platform_${layer})
    endif()
    add_library(${lib} SHARED)
    target_link_libraries(${lib} PUBLIC ${parts})
    if(NOT layer STREQUAL "core")
      target_link_libraries(${lib} PUBLIC qbp_platform)
    endif()
    target_link_options(${lib} PRIVATE "LINKER:--no-undefined")
    set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
                                            BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  endforeach()
  # The core finds the media and network libraries beside itself.
  target_compile_definitions(platform_audiotoolbox_objects PRIVATE
      QBP_MEDIA_LIBRARY="$<TARGET_FILE_NAME:qbp_platform_media>")
  target_compile_definitions(platform_foundation_objects PRIVATE
      QBP_NET_LIBRARY="$<TARGET_FILE_NAME:qbp_platform_net>")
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
  # Tests of the desktop back end read real window pixels from the one display: they run
  # alone, so no other window covers theirs and no load delays their frames.
  set(lock "")
  if("platform_gtk" IN_LIST A_DEPS)
    set(lock RUN_SERIAL TRUE)
  endif()
  # Property values must not be lists: discovery writes the properties out flat, so a
  # second list element would turn the properties after it into nonsense pairs.
  # UBSAN_OPTIONS comes from test.sh's environment.
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" ${lock})
endfunction()

# qbp_bench(NAME <target> [DEPS <targets>...]): one Google Benchmark program.
function(qbp_bench)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Appends to `out` the library targets `target` links, directly or through others.
function(qbp_link_closure target out)
  set(seen "${${out}}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  foreach(l IN LISTS links)
    if(TARGET ${l} AND NOT l IN_LIST seen)
      list(APPEND seen ${l})
      qbp_link_closure(${l} seen)
    endif()
  endforeach()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# qbp_include_check(<root>): every library under src/<root> includes only headers of its
# own folder and of the libraries it links, so a folder's CMake line is its whole list of
# dependencies and a lower layer cannot reach up. Fails the configure step otherwise.
function(qbp_include_check root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${root}/CMakeLists.txt"
       "${CMAKE_SOURCE_DIR}/src/${root}/*/CMakeLists.txt")
  set(libraries "")
  foreach(l IN LISTS lists)
    get_filename_component(dir "${l}" DIRECTORY)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND libraries ${targets})
  endforeach()
  # owner_<folder> names the library of each folder.
  foreach(t IN LISTS libraries)
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${dir}")
    string(MAKE_C_IDENTIFIER "${rel}" key)
    set(owner_${key} ${t})
  endforeach()
  set(problems "")
  foreach(t IN LISTS libraries)
    get_target_property(dir ${t} SOURCE_DIR)
    set(allowed ${t})
    qbp_link_closure(${t} allowed)
    file(GLOB files "${dir}/*.h" "${dir}/*.cpp")
    foreach(f IN LISTS files)
      file(STRINGS "${f}" includes REGEX "^#include \"${root}/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)/[^/\"]+\".*" "\\1" folder "${line}")
        string(MAKE_C_IDENTIFIER "${folder}" key)
        set(owner "${owner_${key}}")
        if(owner AND NOT owner IN_LIST allowed)
          file(RELATIVE_PATH frel "${CMAKE_SOURCE_DIR}" "${f}")
          list(APPEND problems "  ${frel} (${t}) includes ${folder}/ of ${owner}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Includes outside the library's dependencies:\n${text}")
  endif()
endfunction()
