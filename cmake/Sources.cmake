# Every library's files, listed once; the program, the tests and the fuzzers'
# own project take their lists from here. Include it with ZERKOL_SOURCE_DIR set
# to the source tree's root. A platform's own implementation of a seam comes in
# by the platform being built for.

set(_s ${ZERKOL_SOURCE_DIR})

if(WIN32)
  set(ZERKOL_OS_SOURCES ${_s}/vcl/PlatformWindows.cpp)
  set(ZERKOL_DISPLAY_SOURCES ${_s}/vcl/DisplayWindows.cpp)
  set(ZERKOL_CLIPBOARD_SOURCES ${_s}/vcl/ClipboardToolkit.cpp)
elseif(EMSCRIPTEN)
  set(ZERKOL_OS_SOURCES ${_s}/vcl/PlatformWeb.cpp)
  set(ZERKOL_DISPLAY_SOURCES ${_s}/vcl/DisplayWeb.cpp)
  set(ZERKOL_CLIPBOARD_SOURCES ${_s}/vcl/ClipboardToolkit.cpp)
else()
  set(ZERKOL_OS_SOURCES ${_s}/vcl/PlatformLinux.cpp)
  set(ZERKOL_DISPLAY_SOURCES ${_s}/vcl/DisplayLinux.cpp)
  set(ZERKOL_CLIPBOARD_SOURCES ${_s}/vcl/ClipboardX11.cpp)
  # The files that speak to the X server themselves: only they see xcb.
  set(ZERKOL_X11_SOURCES ${_s}/vcl/DisplayLinux.cpp ${_s}/vcl/ClipboardX11.cpp)
endif()

# The platform's non-visual units: no toolkit.
set(ZERKOL_VCL_CORE_SOURCES
    ${_s}/vcl/System.h ${_s}/vcl/System.cpp
    ${_s}/vcl/Platform.h ${ZERKOL_OS_SOURCES}
    ${_s}/vcl/SysUtils.h ${_s}/vcl/SysUtils.cpp
    ${_s}/vcl/Classes.h ${_s}/vcl/Classes.cpp
    ${_s}/vcl/Utf8.h
    ${_s}/vcl/TextStore.h ${_s}/vcl/TextStore.cpp)

# The stream logic.
set(ZERKOL_STREAM_SOURCES ${_s}/stream/ValueStream.h ${_s}/stream/ValueStream.cpp)

# The platform's visual units on Qt Widgets.
set(ZERKOL_VCL_SOURCES
    ${_s}/vcl/Display.h ${ZERKOL_DISPLAY_SOURCES}
    ${_s}/vcl/Forms.h ${_s}/vcl/Forms.cpp
    ${_s}/vcl/Controls.h
    ${_s}/vcl/StdCtrls.h ${_s}/vcl/StdCtrls.cpp
    ${_s}/vcl/ExtCtrls.h ${_s}/vcl/ExtCtrls.cpp
    ${_s}/vcl/Spin.h ${_s}/vcl/Spin.cpp
    ${_s}/vcl/Memo.h ${_s}/vcl/Memo.cpp
    ${_s}/vcl/Clipboard.h ${_s}/vcl/Clipboard.cpp
    ${_s}/vcl/ClipboardReader.h ${ZERKOL_CLIPBOARD_SOURCES}
    ${_s}/vcl/Accessible.h ${_s}/vcl/Accessible.cpp
    ${_s}/vcl/MemoAccessible.h ${_s}/vcl/MemoAccessible.cpp)

# The program's forms, and their descriptions.
set(ZERKOL_UI_SOURCES
    ${_s}/ui/Unit1.h ${_s}/ui/Unit1.cpp
    ${_s}/ui/AboutUtit.h ${_s}/ui/AboutUtit.cpp)
set(ZERKOL_UI_FORMS ${_s}/ui/Unit1.ui ${_s}/ui/AboutUtit.ui)

# The program block.
set(ZERKOL_PROGRAM_SOURCES ${_s}/ui/zerkol.cpp)

unset(_s)
