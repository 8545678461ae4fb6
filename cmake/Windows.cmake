# The Windows program, cross-built with MinGW-w64 against a static Qt
# (scripts/windows-qt): a GUI executable with its icon and version information,
# one self-contained zerkol.exe, and the zip that carries it with the licences.
# Included by the top CMakeLists.txt when building for Windows, after the program.

# A window program, not a console one. Its main() takes no arguments, which Qt's
# WinMain (calling main(argc, argv)) cannot call; MinGW's own start-up calls
# main() for a window program as well.
set_target_properties(zerkol PROPERTIES WIN32_EXECUTABLE ON qt_no_entrypoint ON)
# Nothing beside the .exe: the C++ runtime, libgcc and the thread library go
# inside, as Qt does (the tests that come later too); no symbols.
add_link_options(-static)
target_link_options(zerkol PRIVATE -static -s)
target_link_libraries(vcl_core PRIVATE psapi) # GetProcessMemoryInfo
# GCC 12 at -O3 takes some std::string inserts in the tests for overlapping
# copies (its bug 105329); the host build, at -O2, does not.
add_compile_options(-Wno-restrict)

# The .exe's icon is the program's own: the .ico with every size that data/
# renders from ui/zerkol.svg when configuring, which the window and the About box
# also take at run time (":/MAINICON").
set(_win ${CMAKE_BINARY_DIR}/windows)
set(ZERKOL_ICO ${CMAKE_BINARY_DIR}/data/icons/zerkol.ico)
configure_file(${PROJECT_SOURCE_DIR}/windows/zerkol.rc.in ${_win}/zerkol.rc @ONLY)
target_sources(zerkol PRIVATE ${_win}/zerkol.rc)
set_source_files_properties(${_win}/zerkol.rc PROPERTIES OBJECT_DEPENDS ${ZERKOL_ICO})

# The zip: the program, our licence, Qt's licences and where its source is, as
# the LGPL asks of a program that carries Qt inside.
get_filename_component(_qt_prefix ${Qt6_DIR}/../../.. ABSOLUTE)
file(READ ${_qt_prefix}/QT_SOURCE_VERSION ZERKOL_QT_VERSION)
string(STRIP "${ZERKOL_QT_VERSION}" ZERKOL_QT_VERSION)
string(REGEX REPLACE "[+~-].*" "" ZERKOL_QT_UPSTREAM "${ZERKOL_QT_VERSION}") # 6.4.2+dfsg-10: 6.4.2
configure_file(${PROJECT_SOURCE_DIR}/windows/NOTICE.txt.in ${_win}/zip/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${_win}/zip/LICENSE.txt COPYONLY)
configure_file(${_qt_prefix}/LICENSES/LGPL-3.0-only.txt ${_win}/zip/Qt-LGPL-3.0.txt COPYONLY)
configure_file(${_qt_prefix}/LICENSES/GPL-3.0-only.txt ${_win}/zip/Qt-GPL-3.0.txt COPYONLY)
configure_file(${_qt_prefix}/LICENSES/copyright ${_win}/zip/Qt-copyright.txt COPYONLY)
configure_file(${_qt_prefix}/BUILD-FLAGS ${_win}/zip/Qt-build-flags.txt COPYONLY)
set(ZERKOL_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/zerkol-${PROJECT_VERSION}-windows-x64.zip)
set(_zip_files zerkol.exe README.txt LICENSE.txt Qt-LGPL-3.0.txt Qt-GPL-3.0.txt Qt-copyright.txt
               Qt-build-flags.txt)
add_custom_command(OUTPUT ${ZERKOL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zerkol> ${_win}/zip/zerkol.exe
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZERKOL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_win}/zip
          ${CMAKE_COMMAND} -E tar cf ${ZERKOL_WINDOWS_ZIP} --format=zip ${_zip_files}
  DEPENDS zerkol ${_win}/zip/README.txt
  COMMENT "Packing ${ZERKOL_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${ZERKOL_WINDOWS_ZIP})

# The Windows Installer package beside it, for machines an administrator
# deploys to: the zip's files, checked against windows/zerkol.wxs when built.
set(ZERKOL_WINDOWS_MSI ${CMAKE_BINARY_DIR}/zerkol-${PROJECT_VERSION}-windows-x64.msi)
add_custom_command(OUTPUT ${ZERKOL_WINDOWS_MSI}
  COMMAND ${PROJECT_SOURCE_DIR}/windows/msi-build ${ZERKOL_WINDOWS_MSI} ${PROJECT_VERSION} ${_win}/zip
          ${ZERKOL_ICO} ${_zip_files}
  DEPENDS ${ZERKOL_WINDOWS_ZIP} ${ZERKOL_ICO} ${PROJECT_SOURCE_DIR}/windows/zerkol.wxs
          ${PROJECT_SOURCE_DIR}/windows/msi-build
  COMMENT "Building ${ZERKOL_WINDOWS_MSI}"
  VERBATIM)
add_custom_target(windows_msi ALL DEPENDS ${ZERKOL_WINDOWS_MSI})

# GoogleTest for Windows from Debian's googletest source package: the tests'
# find_package(GTest) gets these targets instead of the host's libraries.
if(ZERKOL_TESTS)
  set(ZERKOL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian's googletest)")
  include(FetchContent)
  FetchContent_Declare(GTest SOURCE_DIR ${ZERKOL_GOOGLETEST_SOURCE} OVERRIDE_FIND_PACKAGE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  FetchContent_MakeAvailable(GTest)
  set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# The tests that run under Wine: the logic tests and the window tests (on the
# windows platform, in Wine's windows). The ones that need Linux stay out: the
# memory limits read from /proc and the control groups (Linux's own platform
# test), the address-space limit, the desktop tests and the shell scripts.
# Deferred until the tests' own folder has made its targets.
function(_zerkol_windows_tests)
  if(NOT TARGET gui_test_main)
    return()
  endif()
  set(_tests)
  foreach(source IN LISTS ZERKOL_UNIT_TEST_SOURCES ZERKOL_OS_TEST_SOURCES ZERKOL_GUI_TEST_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    list(APPEND _tests ${name})
  endforeach()
  add_custom_target(windows_tests DEPENDS ${_tests})
  list(TRANSFORM _tests APPEND ".exe")
  list(JOIN _tests "\n" _list)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows/tests.txt CONTENT "${_list}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _zerkol_windows_tests)

unset(_win)
