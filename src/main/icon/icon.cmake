# The default window icon: a host tool draws dist-ui/logo.svg at 32 x 32 into a generated
# source file of the main library whenever the logo changes.
add_executable(tirnel_render_icon ${CMAKE_CURRENT_LIST_DIR}/render_icon.cpp)
target_link_libraries(tirnel_render_icon PRIVATE PkgConfig::GDK_PIXBUF)

set(tirnel_window_icon ${CMAKE_CURRENT_BINARY_DIR}/window_icon.cpp)
add_custom_command(
  OUTPUT ${tirnel_window_icon}
  COMMAND tirnel_render_icon ${PROJECT_SOURCE_DIR}/dist-ui/logo.svg ${tirnel_window_icon}
  DEPENDS tirnel_render_icon ${PROJECT_SOURCE_DIR}/dist-ui/logo.svg
  COMMENT "Drawing the window icon"
  VERBATIM)
target_sources(tirnel_main PRIVATE ${tirnel_window_icon})
