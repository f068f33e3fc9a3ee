# Fails when a source of one layer includes a header of a layer above it. The layers, lowest
# first: core <- speech <- platform <- shell <- peers <- features <- app. Run as a test:
#   cmake -DSOURCE_DIR=<repo>/src -P check_layers.cmake
set(layers core speech platform shell peers features app)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(found "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp"
       "${SOURCE_DIR}/${layer}/*.mm")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
      list(FIND layers ${target} targetRank)
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
      if(targetRank EQUAL -1)
        list(APPEND found "${shown}: includes from \"${target}/\", which is no layer (add it to cmake/check_layers.cmake)")
      elseif(targetRank GREATER rank)
        list(APPEND found "${shown}: ${layer} includes from the higher layer ${target}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "Includes against the layer order:\n${text}")
endif()
message(STATUS "Every include follows the layer order")
