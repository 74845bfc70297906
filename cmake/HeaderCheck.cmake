# Every header compiles on its own: one generated source per header under the given
# roots, each including only that header, built as the OBJECT library `header_check`.
# The headers are globbed at configure time, so a new header joins on the next build.

# Appends to `out` every library target declared in `dir` and the folders below it.
function(qbp_collect_library_targets dir out)
  set(found "${${out}}")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC|SHARED|OBJECT|INTERFACE)_LIBRARY$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qbp_collect_library_targets("${sub}" found)
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# qbp_header_check(<root>...): roots relative to the source folder, e.g. src platform.
function(qbp_header_check)
  set(generated "")
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${root}/*.h" "${CMAKE_SOURCE_DIR}/${root}/*.hpp")
    list(SORT headers)
    foreach(h IN LISTS headers)
      # Included as the code does, relative to its root (src/ or platform/).
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/${root}" "${h}")
      string(MAKE_C_IDENTIFIER "${root}/${rel}" name)
      set(cpp "${CMAKE_BINARY_DIR}/header_check/${name}.cpp")
      # Written only when the text changes, so a configure run rebuilds nothing.
      file(CONFIGURE OUTPUT "${cpp}" CONTENT "#include \"${rel}\"\n" @ONLY)
      list(APPEND generated "${cpp}")
    endforeach()
  endforeach()

  add_library(header_check OBJECT ${generated})
  target_include_directories(header_check PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform)
  # The usage requirements of every library, outside packages included, so that a header
  # needing one finds it. Nothing is linked: an object library only compiles.
  set(libraries "")
  qbp_collect_library_targets("${CMAKE_SOURCE_DIR}" libraries)
  list(FILTER libraries EXCLUDE REGEX "^header_check$|^qbp_testsupport$|_objects$")
  target_link_libraries(header_check PRIVATE ${libraries})
endfunction()
