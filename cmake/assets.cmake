# Embeds the built page (ui/dist) and the overlay pages into the program as compressed Qt
# resources. The page is built by npm at build time, so its file list is only known then: a small
# script writes the .qrc after the build and rcc compiles it.
set(corvuline_page_dir ${CMAKE_BINARY_DIR}/ui-dist)
set(corvuline_qrc ${CMAKE_BINARY_DIR}/corvuline_assets.qrc)
set(corvuline_assets_cpp ${CMAKE_BINARY_DIR}/corvuline_assets.cpp)

file(GLOB_RECURSE corvuline_ui_inputs CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/* ${CMAKE_SOURCE_DIR}/ui/*.html
     ${CMAKE_SOURCE_DIR}/ui/package.json ${CMAKE_SOURCE_DIR}/ui/package-lock.json
     ${CMAKE_SOURCE_DIR}/ui/vite.config.* ${CMAKE_SOURCE_DIR}/ui/tsconfig*.json)
list(FILTER corvuline_ui_inputs EXCLUDE REGEX "\\.test\\.tsx?$")
file(GLOB_RECURSE corvuline_overlay_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/overlays/*)

find_program(NPM_EXECUTABLE npm)
if(CORVULINE_BUILD_PAGE AND NPM_EXECUTABLE AND EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  add_custom_command(
    OUTPUT ${corvuline_page_dir}/index.html
    COMMAND ${CMAKE_COMMAND} -E env bash ${CMAKE_SOURCE_DIR}/scripts/npm-ci-if-needed.sh ${CMAKE_SOURCE_DIR}/ui
    COMMAND ${NPM_EXECUTABLE} run --silent build -- --outDir ${corvuline_page_dir} --emptyOutDir
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${corvuline_ui_inputs}
    COMMENT "Building the page"
    VERBATIM)
else()
  # Without npm the program still builds, with a page that says so.
  add_custom_command(
    OUTPUT ${corvuline_page_dir}/index.html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${corvuline_page_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/cmake/no-page.html ${corvuline_page_dir}/index.html
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/no-page.html
    VERBATIM)
endif()

find_program(QT_RCC_EXECUTABLE rcc HINTS /usr/lib/qt6/libexec ${QT6_INSTALL_PREFIX}/libexec)
if(TARGET Qt6::rcc)
  set(corvuline_rcc $<TARGET_FILE:Qt6::rcc>)
else()
  set(corvuline_rcc ${QT_RCC_EXECUTABLE})
endif()

add_custom_command(
  OUTPUT ${corvuline_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${corvuline_page_dir} -DOVERLAY_DIR=${CMAKE_SOURCE_DIR}/overlays
          -DQRC=${corvuline_qrc} -P ${CMAKE_SOURCE_DIR}/cmake/write-qrc.cmake
  COMMAND ${corvuline_rcc} --name corvuline_assets --compress-algo zlib --threshold 0 -o ${corvuline_assets_cpp}
          ${corvuline_qrc}
  DEPENDS ${corvuline_page_dir}/index.html ${corvuline_overlay_inputs} ${CMAKE_SOURCE_DIR}/cmake/write-qrc.cmake
  COMMENT "Embedding the page and overlays"
  VERBATIM)

add_library(corvuline_assets OBJECT ${corvuline_assets_cpp})
target_link_libraries(corvuline_assets PRIVATE Qt6::Core)
set_target_properties(corvuline_assets PROPERTIES AUTOMOC OFF)
target_link_libraries(corvuline PRIVATE corvuline_assets)
