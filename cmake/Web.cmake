# The program as a web page, built with emscripten against Qt built for the web
# (scripts/web-build sets this up). Included by the top CMakeLists.txt before any
# target exists; the program's own settings are made once it is defined, at the
# end of the top folder.
#
#   ZERKOL_WEB_SITE   the folder that gets the page, its script and module and the
#                     licence texts: all a static web host needs
#   ZERKOL_WEB_TESTS  also build the logic tests, to run under node

set(ZERKOL_WEB_SITE ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the page and everything it loads go")
option(ZERKOL_WEB_TESTS "Build the logic tests for node" ON)

# The widget tests need Qt's test library and a display of their own; the web
# build runs the logic tests here and the page in a browser instead.
set(ZERKOL_TESTS OFF)

# The program throws and catches its own errors; emscripten leaves catching off
# unless asked.
add_compile_options(-fexceptions)

# Link options after every library's own: emscripten takes the last of a repeated
# setting, and Qt's link options turn exception catching off. Link items come
# after all link options on the line.
set(_zerkol_web_link_options
    -fexceptions -sDISABLE_EXCEPTION_CATCHING=0
    # The memory grows on demand up to this (vcl/PlatformWeb.cpp reads it back):
    # emscripten's usual maximum, which every current browser grants; past 2 GB
    # addresses no longer fit the signed numbers that older JavaScript glue uses.
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB)

# A modal window's event loop, and a long command that lets the browser draw
# (vcl/DisplayWeb.cpp), hand control back to the browser and carry on later
# (asyncify, which rewrites every function that might be on the stack then).
set(_zerkol_web_asyncify -sASYNCIFY)

# GoogleTest from Debian's source package, for the logic tests; a folder may only
# be added before the deferred part below.
if(ZERKOL_WEB_TESTS)
  enable_testing()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

function(_zerkol_web_program)
  set(site ${ZERKOL_WEB_SITE})
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set_target_properties(zerkol PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site})
  target_sources(zerkol PRIVATE ${ZERKOL_SOURCE_DIR}/web/PageProbe.cpp)
  target_link_libraries(zerkol PRIVATE
    # What Qt's web platform calls into the module for, and what the page reads
    # the accessible tree with (web/PageProbe.cpp).
    "-sEXPORTED_RUNTIME_METHODS=UTF16ToString,stringToUTF16,UTF8ToString"
    -sINITIAL_MEMORY=50MB
    ${_zerkol_web_asyncify}
    ${_zerkol_web_link_options})

  # The browser lends a page none of its fonts: bring the ones the forms are laid
  # out for (vcl/DisplayWeb.cpp registers whatever lies under :/webfonts).
  set(fonts /usr/share/fonts/truetype/liberation2)
  qt_add_resources(zerkol web_fonts PREFIX /webfonts BASE ${fonts}
    FILES ${fonts}/LiberationSans-Regular.ttf ${fonts}/LiberationSans-Bold.ttf)

  # The page itself, Qt's loader, the icon (and the pictures of it a home screen
  # takes), the app's manifest and service worker, and the licences of everything
  # that goes into the module.
  find_file(ZERKOL_QT_LOADER qtloader.js PATHS ${QT6_INSTALL_PREFIX}/plugins/platforms NO_DEFAULT_PATH REQUIRED)
  get_filename_component(qt_prefix ${ZERKOL_QT_LOADER}/../../.. ABSOLUTE)
  # Qt's loader with our fixes to how it reads the module and says what failed.
  find_program(PATCH_PROGRAM patch REQUIRED)
  set(ZERKOL_QT_LOADER_COPY ${PATCH_PROGRAM} --quiet ${ZERKOL_QT_LOADER} ${ZERKOL_SOURCE_DIR}/web/qtloader.patch -o
      PARENT_SCOPE)
  set(ZERKOL_QT_LOADER_COPY ${PATCH_PROGRAM} --quiet ${ZERKOL_QT_LOADER} ${ZERKOL_SOURCE_DIR}/web/qtloader.patch -o)
  set(licences ${site}/licences)
  add_custom_target(web_site ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${licences}
    COMMAND ${CMAKE_COMMAND} -E copy ${ZERKOL_SOURCE_DIR}/web/index.html ${site}/index.html
    COMMAND ${ZERKOL_QT_LOADER_COPY} ${site}/qtloader.js
    COMMAND ${CMAKE_COMMAND} -E copy ${ZERKOL_SOURCE_DIR}/ui/zerkol.svg ${site}/zerkol.svg
    COMMAND ${RSVG_CONVERT} -w 180 -h 180 -o ${site}/zerkol-180.png ${ZERKOL_SOURCE_DIR}/ui/zerkol.svg
    COMMAND ${RSVG_CONVERT} -w 192 -h 192 -o ${site}/zerkol-192.png ${ZERKOL_SOURCE_DIR}/ui/zerkol.svg
    COMMAND ${RSVG_CONVERT} -w 512 -h 512 -o ${site}/zerkol-512.png ${ZERKOL_SOURCE_DIR}/ui/zerkol.svg
    COMMAND ${CMAKE_COMMAND} -E copy ${ZERKOL_SOURCE_DIR}/web/manifest.webmanifest ${site}/manifest.webmanifest
    COMMAND ${CMAKE_COMMAND} -E copy ${ZERKOL_SOURCE_DIR}/web/licences.txt ${licences}/README.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${ZERKOL_SOURCE_DIR}/LICENSE ${licences}/zerkol.txt
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${qt_prefix}/licences ${licences}/qt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-liberation2/copyright ${licences}/liberation-fonts.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/emscripten/copyright ${licences}/emscripten.txt
    # Last, as it names the build by everything above.
    COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DTEMPLATE=${ZERKOL_SOURCE_DIR}/web/sw.js
            -P ${ZERKOL_SOURCE_DIR}/web/ServiceWorker.cmake
    DEPENDS zerkol
    COMMENT "Gathering the page in ${site}"
    VERBATIM)
endfunction()

# The logic tests (no toolkit), each a module that node runs; GoogleTest is built
# from Debian's source package for it.
function(_zerkol_web_tests)
  if(NOT ZERKOL_WEB_TESTS)
    return()
  endif()
  foreach(source IN LISTS ZERKOL_UNIT_TEST_SOURCES ZERKOL_OS_TEST_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    add_executable(web_${name} ${source})
    target_link_libraries(web_${name} PRIVATE stream gtest gmock gtest_main ${_zerkol_web_link_options})
    target_include_directories(web_${name} PRIVATE ${ZERKOL_SOURCE_DIR}/tests/support)
    set_target_properties(web_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC OFF)
    # Emscripten's loader takes node's fetch for a browser's and fails on a file path.
    add_test(NAME web.${name} COMMAND node --no-experimental-fetch ${CMAKE_BINARY_DIR}/tests/web_${name}.js)
  endforeach()
endfunction()

# The minimal page, with asyncify for every function and without it: the same
# page and loader around the least Qt Widgets program of this kind, built against
# the same Qt with the same flags, for the page's size and first paint to be
# measured against (cmake/minimal/ of the site's build).
function(_zerkol_web_minimal)
  if(NOT ZERKOL_WEB_TESTS)
    return()
  endif()
  foreach(variant asyncify plain)
    set(target web_minimal_${variant})
    set(dir ${CMAKE_BINARY_DIR}/minimal/${variant})
    add_executable(${target} ${ZERKOL_SOURCE_DIR}/web/minimal/Minimal.cpp)
    set(asyncify)
    if(variant STREQUAL asyncify)
      set(asyncify -sASYNCIFY)
    endif()
    target_link_libraries(${target} PRIVATE Qt6::Widgets
      "-sEXPORTED_RUNTIME_METHODS=UTF16ToString,stringToUTF16,UTF8ToString" -sINITIAL_MEMORY=50MB
      ${asyncify} ${_zerkol_web_link_options})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME zerkol RUNTIME_OUTPUT_DIRECTORY ${dir})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy ${ZERKOL_SOURCE_DIR}/web/index.html ${dir}/index.html
      COMMAND ${ZERKOL_QT_LOADER_COPY} ${dir}/qtloader.js
      VERBATIM)
  endforeach()
endfunction()

function(_zerkol_web_finish)
  _zerkol_web_program()
  _zerkol_web_minimal()
  _zerkol_web_tests()
endfunction()
cmake_language(DEFER CALL _zerkol_web_finish)
