# Build conventions shared by every target.

# ccache, when installed, keyed on paths relative to the checkout so that clones share it.
find_program(QBP_CCACHE ccache)
if(QBP_CCACHE)
  set(launcher "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;${QBP_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER "${launcher}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
endif()

add_compile_options(-Wall -Wextra -ffp-contract=off)
# A switch over an enum without `default` handles every value: a value added later does
# not compile until each such switch says what it does with it.
add_compile_options(-Werror=switch)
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

# qbp_library(NAME <target> [RECURSE] [LAYER core|view|draw|media|net] [SOURCES <files>...]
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
  qbp_register_library(${A_NAME} "${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEPS})
  if(A_SOURCES)  # a folder's second library owns the files it names
    qbp_file_owner(${A_NAME} ${srcs})
  endif()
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

# The platform builds five shared libraries, split by what they need from outside:
#   core   qbp_platform        dispatch, Foundation, property lists, audio units, the engine
#                              graph, audio formats and buffers, music sequences and MIDI files
#   view   qbp_platform_view   the view model: views, controllers, geometry, paths, the
#                              recording context, web view model, audio-unit view controller;
#                              uses core, nothing from outside
#   draw   qbp_platform_draw   painting (Cairo), text (Pango, fontconfig), pictures
#                              (gdk-pixbuf); uses view and core
#   media  qbp_platform_media  audio files (FFmpeg), conversion, output drivers (PortAudio,
#                              offline with a WAV writer), the music player's synthesizer
#                              (FluidSynth); uses core
#   net    qbp_platform_net    URL transfers (libcurl); uses core
# Every platform singleton (main queue, output writer, registry) lives in exactly one of
# them, so a plug-in and its host share it however the host is linked. The plug-in links
# core and view only; view loads draw when it first measures, decodes or paints (a host
# asking for an editor loads it first); core loads media on first use of a driver,
# converter or synthesizer, and net on the first URL transfer.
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
  foreach(layer core view draw media net)
    get_property(parts GLOBAL PROPERTY QBP_PLATFORM_PARTS_${layer})
    if(layer STREQUAL "core")
      set(lib qbp_platform)
    else()
      set(lib qbp_platform_${layer})
    endif()
    add_library(${lib} SHARED)
    target_link_libraries(${lib} PUBLIC ${parts})
    if(layer STREQUAL "draw")
      target_link_libraries(${lib} PUBLIC qbp_platform_view)
    endif()
    if(NOT layer STREQUAL "core")
      target_link_libraries(${lib} PUBLIC qbp_platform)
    endif()
    # Calls and vtable slots inside a library bind to the library's own functions when it
    # is linked, so loading it looks up only what it takes from below.
    target_link_options(${lib} PRIVATE "LINKER:--no-undefined" "LINKER:-Bsymbolic-functions")
    set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
                                            BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  endforeach()
  # The core finds the media and network libraries beside itself.
  target_compile_definitions(platform_audiotoolbox_objects PRIVATE
      QBP_MEDIA_LIBRARY="$<TARGET_FILE_NAME:qbp_platform_media>")
  target_compile_definitions(platform_foundation_objects PRIVATE
      QBP_NET_LIBRARY="$<TARGET_FILE_NAME:qbp_platform_net>")
  # The view layer finds the drawing library beside the core, and whatever may measure,
  # decode or paint has it built there.
  target_compile_definitions(platform_coregraphics_objects PRIVATE
      QBP_DRAW_LIBRARY="$<TARGET_FILE_NAME:qbp_platform_draw>")
  add_dependencies(platform_coregraphics qbp_platform_draw)
endfunction()

# qbp_test(NAME <target> [TIMEOUT <seconds>] [DEPS <targets>...]): one GoogleTest program
# from the calling folder's .cpp files, registered with CTest test by test. TIMEOUT bounds
# each of its tests in place of the suite's bound.
function(qbp_test)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "DEPS" ${ARGN})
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
  set(timeout "")
  if(A_TIMEOUT)
    set(timeout TIMEOUT ${A_TIMEOUT})
  endif()
  # Property values must not be lists: discovery writes the properties out flat, so a
  # second list element would turn the properties after it into nonsense pairs.
  # UBSAN_OPTIONS comes from test.sh's environment.
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" ${lock} ${timeout})
endfunction()

# qbp_bench(NAME <target> [DEPS <targets>...]): one Google Benchmark program.
function(qbp_bench)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# qbp_register_library(<target> <folder> [<deps>...]): records a library, the folder it is
# built from and the targets it declares it uses, for the include check. A folder holding
# two libraries (a platform folder split by layer) is owned by the first.
function(qbp_register_library target folder)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${folder}")
  string(REGEX REPLACE "^(src|platform)/" "" key "${rel}")
  string(MAKE_C_IDENTIFIER "${key}" key)
  get_property(owner GLOBAL PROPERTY QBP_FOLDER_${key})
  if(NOT owner)
    set_property(GLOBAL PROPERTY QBP_FOLDER_${key} ${target})
    set_property(GLOBAL APPEND PROPERTY QBP_LIBRARY_FOLDERS "${rel}")
  endif()
  set_property(GLOBAL PROPERTY QBP_DEPS_${target} ${ARGN})
  set_property(GLOBAL PROPERTY QBP_KNOWN_${target} TRUE)
endfunction()

# qbp_file_owner(<target> <files>...): `target` owns these files (absolute paths) rather
# than their folder's library.
function(qbp_file_owner target)
  foreach(f IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${f}" fkey)
    set_property(GLOBAL PROPERTY QBP_FILE_${fkey} ${target})
  endforeach()
endfunction()

# qbp_files_layer(<name> FILES <files>... [DEPS <targets>...]): a few files of the calling
# folder that sit in a lower layer than the rest of it, named and checked as a library of
# their own (they build into the folder's library as before).
function(qbp_files_layer name)
  cmake_parse_arguments(A "" "" "FILES;DEPS" ${ARGN})
  list(TRANSFORM A_FILES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  qbp_file_owner(${name} ${A_FILES})
  set_property(GLOBAL PROPERTY QBP_DEPS_${name} ${A_DEPS})
  set_property(GLOBAL PROPERTY QBP_KNOWN_${name} TRUE)
endfunction()

# Appends to `out` the registered libraries `target` declares it uses, directly or through
# others.
function(qbp_use_closure target out)
  set(seen "${${out}}")
  get_property(deps GLOBAL PROPERTY QBP_DEPS_${target})
  foreach(d IN LISTS deps)
    get_property(known GLOBAL PROPERTY QBP_KNOWN_${d})
    if(known AND NOT d IN_LIST seen)
      list(APPEND seen ${d})
      qbp_use_closure(${d} seen)
    endif()
  endforeach()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Sets `out` to the library that owns the file `path` by name, else to `fallback`.
function(qbp_include_owner path fallback out)
  string(MAKE_C_IDENTIFIER "${path}" fkey)
  get_property(owner GLOBAL PROPERTY QBP_FILE_${fkey})
  if(NOT owner)
    set(owner "${fallback}")
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# Sets `out` to the library owning `path` (a folder below src/ or platform/, without that
# root): the registered folder that is its longest prefix; empty when there is none.
function(qbp_folder_owner path out)
  set(owner "")
  while(path AND NOT owner)
    string(MAKE_C_IDENTIFIER "${path}" key)
    get_property(owner GLOBAL PROPERTY QBP_FOLDER_${key})
    if(NOT owner)
      if(NOT path MATCHES "/")
        break()
      endif()
      string(REGEX REPLACE "/[^/]*$" "" path "${path}")
    endif()
  endwhile()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# Sets `header` to the header an include of the file `f` names, from src/ or platform/,
# and `shown` to how a refusal names it; `header` is empty for another library's header.
# An include in quotes is found first in the file's own folder, as the compiler finds it.
function(qbp_include_header f bracket written header shown)
  get_filename_component(here "${f}" DIRECTORY)
  set(name "${written}")
  set(text "${written}")
  if(bracket STREQUAL "\"" AND EXISTS "${here}/${written}" AND NOT IS_DIRECTORY "${here}/${written}")
    file(RELATIVE_PATH local "${CMAKE_SOURCE_DIR}" "${here}/${written}")
    string(REGEX REPLACE "^(src|platform)/" "" name "${local}")
    if(NOT name STREQUAL written)
      set(text "\"${written}\" (${name})")
    endif()
  elseif(bracket STREQUAL "<" AND NOT EXISTS "${CMAKE_SOURCE_DIR}/src/${written}"
         AND NOT EXISTS "${CMAKE_SOURCE_DIR}/platform/${written}")
    set(name "")  # angle brackets name the tree's own headers too; other libraries' are skipped
  endif()
  set(${header} "${name}" PARENT_SCOPE)
  set(${shown} "${text}" PARENT_SCOPE)
endfunction()

# qbp_include_check(): every library under src/ and platform/ includes only headers of its
# own folder and of the libraries it declares it uses (its DEPS, directly or through
# others), so a folder's CMake line is its whole list of dependencies and no layer reaches
# up; an include in angle brackets counts when it names a header of the tree. An include in
# quotes is looked for first in the including file's folder, as the compiler looks for it,
# so a header named bare ("CGBitmapContext.h") is judged as the one of that folder it finds
# (a folder split in two libraries owns its files apart). A header is named from src/ or
# platform/, never by climbing out of the file's folder with `../`, which would pass unseen.
# Fails the configure step otherwise, naming each file, the header it includes and that
# header's library, or the include that climbs.
function(qbp_include_check)
  get_property(folders GLOBAL PROPERTY QBP_LIBRARY_FOLDERS)
  set(problems "")
  set(climbs "")
  foreach(rel IN LISTS folders)
    file(GLOB_RECURSE files "${CMAKE_SOURCE_DIR}/${rel}/*.h" "${CMAKE_SOURCE_DIR}/${rel}/*.cpp")
    foreach(f IN LISTS files)
      file(RELATIVE_PATH frel "${CMAKE_SOURCE_DIR}" "${f}")
      string(REGEX REPLACE "^(src|platform)/(.*)/[^/]+$" "\\2" fdir "${frel}")
      qbp_folder_owner("${fdir}" library)
      string(REGEX REPLACE "^(src|platform)/" "" key "${rel}")
      qbp_folder_owner("${key}" folderLibrary)
      if(NOT library STREQUAL folderLibrary)
        continue()  # a file of a library folder further down, checked as that folder's
      endif()
      qbp_include_owner("${f}" "" fileLibrary)
      if(fileLibrary)
        set(library ${fileLibrary})
      endif()
      set(allowed ${library})
      qbp_use_closure(${library} allowed)
      get_filename_component(here "${f}" DIRECTORY)
      file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*" "\\1;\\2" parts "${line}")
        list(GET parts 0 bracket)
        list(GET parts 1 written)
        if(written MATCHES "(^|/)\\.\\.(/|$)")
          get_filename_component(target "${written}" ABSOLUTE BASE_DIR "${here}")
          file(RELATIVE_PATH target "${CMAKE_SOURCE_DIR}" "${target}")
          list(APPEND climbs "  ${frel} includes \"${written}\" (${target})")
          continue()
        endif()
        qbp_include_header("${f}" "${bracket}" "${written}" header shown)
        if(NOT header)
          continue()
        endif()
        set(folder "")
        if(header MATCHES "/")
          string(REGEX REPLACE "/[^/]+$" "" folder "${header}")
        endif()
        qbp_include_owner("${CMAKE_SOURCE_DIR}/src/${header}" "" owner)
        qbp_include_owner("${CMAKE_SOURCE_DIR}/platform/${header}" "${owner}" owner)
        if(NOT owner)
          qbp_folder_owner("${folder}" owner)
        endif()
        if(owner AND NOT owner IN_LIST allowed)
          list(APPEND problems "  ${frel} (${library}) includes ${shown} of ${owner}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(text "")
  if(problems)
    list(JOIN problems "\n" text)
    set(text "Includes outside the library's dependencies:\n${text}\n")
  endif()
  if(climbs)
    list(JOIN climbs "\n" lines)
    string(APPEND text "Includes that climb out of their folder with ../ (name the header from src/ or platform/):\n${lines}\n")
  endif()
  if(text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
