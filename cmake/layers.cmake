# kivrane_layer(NAME [USES LAYER...] [SOURCES FILE...] [LIBRARIES LIB...])
#
# The layer src/NAME as the static library kivrane_NAME. Its files include
# Kivrane's headers as "LAYER/file.h". A layer's include root is a folder
# holding one link, NAME -> src/NAME, and a library passes its root on to
# the libraries that link it, so a file sees exactly its own layer and the
# layers it uses, directly or through them: including any other layer's
# header fails to compile. scripts/check_layers checks the same rules on
# the sources without a build.
function(kivrane_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;SOURCES;LIBRARIES")
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
  add_library(kivrane_${name} STATIC ${arg_SOURCES})
  target_include_directories(kivrane_${name} PUBLIC ${root})
  list(TRANSFORM arg_USES PREPEND kivrane_)
  target_link_libraries(kivrane_${name} PUBLIC ${arg_USES} ${arg_LIBRARIES})
  kivrane_warnings(kivrane_${name})
endfunction()
