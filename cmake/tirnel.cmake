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
endfunction()
