# X11's headers define macros named like ordinary words (Status, None, Bool, True...), which
# would break every file after them in a batch: a source that includes them, directly or
# through one of the tests' desktop helpers, is compiled on its own.
function(tirnel_compile_x11_sources_alone target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} x11_includes
         REGEX "#include [<\"](X11/|gtk/|gdk/|webkit2/|platform_linux/x11_frame\\.h|support/(bounding_shape|gtk_loop|shaped_window_frames|user_keyboard|window_picture|window_state|xembed_tray)\\.h)")
    if(x11_includes)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A module group is one static library built from every .cpp file of its folders. It links
# only the groups it uses, so an include that points up the layers fails to link.
function(tirnel_group name)
  cmake_parse_arguments(G "" "" "FOLDERS;LINKS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS G_FOLDERS)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(tirnel_${name} STATIC ${sources})
  target_include_directories(tirnel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tirnel_${name} PUBLIC tirnel_common_deps ${G_LINKS})
  tirnel_compile_x11_sources_alone(tirnel_${name})
  tirnel_reuse_precompiled_headers(tirnel_${name} tirnel_program_headers)
endfunction()

# Batches share precompiled headers: the standard library's and the outside libraries' headers
# that most units include are parsed once a build instead of once a batch. An owner target,
# built from an empty source, makes them with only the definitions that every unit has (its
# macros reach every unit that reuses it). A build that compiles each file alone has none, so
# that it still shows a source that does not name its own includes.
set(tirnel_precompiled_program_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <span> <string> <string_view> <utility> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/post.hpp> <boost/asio/use_awaitable.hpp>
  <fmt/format.h> <nlohmann/json.hpp>)
function(tirnel_precompiled_headers owner)
  cmake_parse_arguments(P "" "" "HEADERS;LINKS;OPTIONS" ${ARGN})
  if(NOT TIRNEL_UNITY_BUILD)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(${owner} OBJECT ${source})
  target_link_libraries(${owner} PRIVATE ${P_LINKS})
  target_compile_options(${owner} PRIVATE ${P_OPTIONS})
  target_precompile_headers(${owner} PRIVATE ${P_HEADERS})
endfunction()
function(tirnel_reuse_precompiled_headers target owner)
  if(TIRNEL_UNITY_BUILD)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()
