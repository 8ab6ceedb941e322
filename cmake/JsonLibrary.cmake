# nlohmann-json, header-only (Debian's nlohmann-json3-dev), for the run report. The cross
# builds search their own system root only, so the headers are offered through a folder that
# links to the nlohmann folder alone rather than through all of /usr/include.
set(PELLUX_JSON_INCLUDE_DIR /usr/include CACHE PATH "Folder that holds nlohmann/json.hpp")
if(NOT EXISTS ${PELLUX_JSON_INCLUDE_DIR}/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found in ${PELLUX_JSON_INCLUDE_DIR} "
    "(apt-get install nlohmann-json3-dev)")
endif()
set(pellux_json_view ${PROJECT_BINARY_DIR}/include/json)
file(MAKE_DIRECTORY ${pellux_json_view})
file(CREATE_LINK ${PELLUX_JSON_INCLUDE_DIR}/nlohmann ${pellux_json_view}/nlohmann SYMBOLIC)
add_library(pellux_json INTERFACE)
target_include_directories(pellux_json SYSTEM INTERFACE ${pellux_json_view})
