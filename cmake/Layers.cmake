# The program's layers, each its own library that sees only the folders it
# may use. A layer's sources are compiled against an include folder of its
# own in the build tree (layers/<name>/) holding links to exactly those
# folders, and not against the checkout's root: an include of a higher layer
# ("machine/..." from gcode/, "config/..." from platform/qt/) does not compile.
#
# millrune_layer(<name> SOURCES <files...> USES <folders or headers...>
#                LINKS <libraries...>)
#   USES names what the layer's sources may include besides their own
#   folder: a folder ("config") or a single header ("devices/StepTick.h").
#   LINKS are the libraries the layer is linked with (its lower layers,
#   Qt, hidapi).
function(millrune_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "FOLDER" "SOURCES;USES;LINKS")
  if(NOT LAYER_FOLDER)
    set(LAYER_FOLDER ${name})
  endif()
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  foreach(entry ${LAYER_FOLDER} ${LAYER_USES})
    get_filename_component(parent ${view}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${entry} ${view}/${entry} SYMBOLIC)
  endforeach()
  add_library(millrune_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(millrune_${name} PRIVATE ${view})
  target_link_libraries(millrune_${name} PUBLIC ${LAYER_LINKS})
endfunction()
