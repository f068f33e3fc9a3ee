# Fails when a source of one layer includes a header of a layer above it, and when a page command
# is registered anywhere but a feature's register.cpp (features/<feature>/register.cpp); where the
# registered functions are declared is check_command_homes.py's part. The layers, lowest first:
# core <- speech <- platform <- shell <- peers <- features <- app. Run as a test:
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
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    if(NOT shown MATCHES "^features/[^/]+/register\\.cpp$")
      file(STRINGS "${file}" registrations REGEX "\\.[ \t]*a?sync[ \t]*<[ \t]*&")
      foreach(line IN LISTS registrations)
        string(REPLACE ";" "" line "${line}")  # a semicolon would split the list of findings
        string(STRIP "${line}" line)
        list(APPEND found "${shown}: registers a command outside a feature's register.cpp: ${line}")
      endforeach()
    endif()
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
      list(FIND layers ${target} targetRank)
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
  message(FATAL_ERROR "Includes against the layer order, or commands registered outside the features:\n${text}")
endif()
message(STATUS "Every include follows the layer order and every command is registered in its feature")
