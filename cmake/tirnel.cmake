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
endfunction()
