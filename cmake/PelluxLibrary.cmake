# The layers' headers are named from src ("ftp/ftp_client.h"). Giving every target src itself as
# an include directory would let a lower layer include a higher one, so each folder is offered
# through a directory of its own in the build tree that holds a link to that folder alone. A
# target then finds the headers of its own folder and of the libraries it links, nothing else.
# The fuzz build, a project of its own, builds the same libraries through this file.
get_filename_component(PELLUX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(pellux_expose_folder target)
  file(RELATIVE_PATH folder ${PELLUX_SOURCE_ROOT}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(view ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})
endfunction()

# One static library per source folder, built from the .cpp files in that folder.
function(pellux_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()
  if(NOT sources)
    set(sources ${PELLUX_SOURCE_ROOT}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  pellux_expose_folder(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()
