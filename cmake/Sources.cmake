# Every library's files, listed once; the program, the tests and the fuzzers'
# own project take their lists from here. Include it with ZERKOL_SOURCE_DIR set
# to the source tree's root. A platform's own implementation of a seam comes in
# by the platform being built for.

set(_s ${ZERKOL_SOURCE_DIR})

# The platform's own test of its seam, where it has one (the Windows build's
# reads of memory limits have none that Wine could check); every platform's
# in ZERKOL_ALL_OS_TEST_SOURCES.
set(ZERKOL_ALL_OS_TEST_SOURCES ${_s}/tests/unit/PlatformTest.cpp ${_s}/web/tests/PlatformWebTest.cpp
    ${_s}/tests/unit/PlatformPagesTest.cpp)
if(WIN32)
  set(ZERKOL_OS_SOURCES ${_s}/vcl/PlatformWindows.cpp)
  set(ZERKOL_DISPLAY_SOURCES ${_s}/vcl/DisplayWindows.cpp)
  set(ZERKOL_CLIPBOARD_SOURCES ${_s}/vcl/ClipboardWindows.cpp)
  set(ZERKOL_ANNOUNCEMENT_SOURCES ${_s}/vcl/AnnouncementWindows.cpp)
  # How the pages behind a buffer grow and go back, read from the process's memory.
  set(ZERKOL_OS_TEST_SOURCES ${_s}/tests/unit/PlatformPagesTest.cpp)
elseif(EMSCRIPTEN)
  set(ZERKOL_OS_SOURCES ${_s}/vcl/PlatformWeb.cpp)
  set(ZERKOL_DISPLAY_SOURCES ${_s}/vcl/DisplayWeb.cpp ${_s}/vcl/TouchWeb.h ${_s}/vcl/TouchWeb.cpp
      ${_s}/vcl/InputMethodWeb.h ${_s}/vcl/InputMethodWeb.cpp
      ${_s}/vcl/WindowFitWeb.h ${_s}/vcl/WindowFitWeb.cpp
      ${_s}/vcl/KeysWeb.h ${_s}/vcl/KeysWeb.cpp ${_s}/vcl/AccessibleMirrorWeb.h ${_s}/vcl/AccessibleMirrorWeb.cpp)
  set(ZERKOL_CLIPBOARD_SOURCES ${_s}/vcl/ClipboardWeb.cpp)
  set(ZERKOL_ANNOUNCEMENT_SOURCES ${_s}/vcl/AnnouncementShown.cpp)
  set(ZERKOL_OS_TEST_SOURCES ${_s}/web/tests/PlatformWebTest.cpp)
else()
  set(ZERKOL_OS_SOURCES ${_s}/vcl/PlatformLinux.cpp)
  set(ZERKOL_DISPLAY_SOURCES ${_s}/vcl/DisplayLinux.cpp)
  # X11's reader or Wayland's, chosen at run time by ClipboardLinux.cpp.
  set(ZERKOL_CLIPBOARD_SOURCES ${_s}/vcl/ClipboardLinux.h ${_s}/vcl/ClipboardLinux.cpp
      ${_s}/vcl/ClipboardX11.cpp ${_s}/vcl/ClipboardWayland.cpp
      ${_s}/vcl/ClipboardBytes.h ${_s}/vcl/ClipboardBytes.cpp)
  set(ZERKOL_ANNOUNCEMENT_SOURCES ${_s}/vcl/AnnouncementShown.cpp)
  # The files that speak to the X server themselves: only they see xcb.
  set(ZERKOL_X11_SOURCES ${_s}/vcl/DisplayLinux.cpp ${_s}/vcl/ClipboardX11.cpp)
  # ... and to the Wayland compositor.
  set(ZERKOL_WAYLAND_SOURCES ${_s}/vcl/ClipboardWayland.cpp)
  set(ZERKOL_OS_TEST_SOURCES ${_s}/tests/unit/PlatformTest.cpp ${_s}/tests/unit/PlatformPagesTest.cpp)
endif()

# The platform's non-visual units: no toolkit.
set(ZERKOL_VCL_CORE_SOURCES
    ${_s}/vcl/System.h ${_s}/vcl/System.cpp
    ${_s}/vcl/Platform.h ${_s}/vcl/PlatformReleases.h ${ZERKOL_OS_SOURCES}
    ${_s}/vcl/SysUtils.h ${_s}/vcl/SysUtils.cpp
    ${_s}/vcl/Classes.h ${_s}/vcl/Classes.cpp
    ${_s}/vcl/Utf8.h
    ${_s}/vcl/PasteBuffer.h ${_s}/vcl/PasteConversion.h ${_s}/vcl/PasteConversion.cpp
    ${_s}/vcl/DisplaySettings.h ${_s}/vcl/DisplaySettings.cpp
    ${_s}/vcl/TextStore.h ${_s}/vcl/TextStore.cpp
    ${_s}/vcl/MemoLines.h ${_s}/vcl/MemoLines.cpp
    ${_s}/vcl/EditHistory.h ${_s}/vcl/EditHistory.cpp
    ${_s}/vcl/WindowFit.h ${_s}/vcl/WindowFit.cpp)

# The stream logic.
set(ZERKOL_STREAM_SOURCES ${_s}/stream/ValueStream.h ${_s}/stream/ValueStream.cpp)

# The platform's visual units on Qt Widgets.
set(ZERKOL_VCL_SOURCES
    ${_s}/vcl/Display.h ${ZERKOL_DISPLAY_SOURCES}
    ${_s}/vcl/ScreenScale.h ${_s}/vcl/ScreenScale.cpp
    ${_s}/vcl/Application.h ${_s}/vcl/Application.cpp
    ${_s}/vcl/ErrorBox.h ${_s}/vcl/ErrorBox.cpp
    ${_s}/vcl/WindowTies.h ${_s}/vcl/WindowTies.cpp
    ${_s}/vcl/ProgressWindow.h ${_s}/vcl/ProgressWindow.cpp
    ${_s}/vcl/Commands.h ${_s}/vcl/Commands.cpp
    ${_s}/vcl/Forms.h ${_s}/vcl/Forms.cpp
    ${_s}/vcl/FormLoader.cpp
    ${_s}/vcl/Anchors.h ${_s}/vcl/Anchors.cpp
    ${_s}/vcl/Controls.h
    ${_s}/vcl/StdCtrls.h ${_s}/vcl/StdCtrls.cpp
    ${_s}/vcl/ExtCtrls.h ${_s}/vcl/ExtCtrls.cpp
    ${_s}/vcl/Spin.h ${_s}/vcl/Spin.cpp
    ${_s}/vcl/Memo.h ${_s}/vcl/Memo.cpp
    ${_s}/vcl/MemoLayout.h ${_s}/vcl/MemoLayout.cpp
    ${_s}/vcl/ListScrollBar.h ${_s}/vcl/ListScrollBar.cpp
    ${_s}/vcl/Clipboard.h ${_s}/vcl/Clipboard.cpp
    ${_s}/vcl/ClipboardReader.h ${ZERKOL_CLIPBOARD_SOURCES}
    ${_s}/vcl/Accessible.h ${_s}/vcl/Accessible.cpp
    ${_s}/vcl/AccessibleScreen.h ${_s}/vcl/AccessibleScreen.cpp
    ${_s}/vcl/MemoAccessible.h ${_s}/vcl/MemoAccessible.cpp
    ${_s}/vcl/Announcement.h ${_s}/vcl/Announcement.cpp ${ZERKOL_ANNOUNCEMENT_SOURCES})

# The program's forms, and their descriptions.
set(ZERKOL_UI_SOURCES
    ${_s}/ui/Unit1.h ${_s}/ui/Unit1.cpp
    ${_s}/ui/AboutUtit.h ${_s}/ui/AboutUtit.cpp)
set(ZERKOL_UI_FORMS ${_s}/ui/Unit1.ui ${_s}/ui/AboutUtit.ui)

# The program block.
set(ZERKOL_PROGRAM_SOURCES ${_s}/ui/zerkol.cpp)

# The tests. Each file of a test list is one test program; a platform's own
# comes in through ZERKOL_OS_TEST_SOURCES above. Headers shared by all of them:
set(ZERKOL_TEST_SUPPORT_SOURCES ${_s}/tests/support/CaseName.h ${_s}/tests/support/ProcStatus.h
    ${_s}/tests/support/ProcessMemory.h)

# The logic tests: no toolkit.
set(ZERKOL_UNIT_TEST_SOURCES
    ${_s}/tests/unit/SystemTest.cpp
    ${_s}/tests/unit/SysUtilsTest.cpp
    ${_s}/tests/unit/ClassesTest.cpp
    ${_s}/tests/unit/MemoryStreamTest.cpp
    ${_s}/tests/unit/TextStoreTest.cpp
    ${_s}/tests/unit/PasteConversionTest.cpp
    ${_s}/tests/unit/EditHistoryTest.cpp
    ${_s}/tests/unit/MemoLinesTest.cpp
    ${_s}/tests/unit/ValueStreamTest.cpp
    ${_s}/tests/unit/DisplaySettingsTest.cpp
    ${_s}/tests/unit/WindowFitTest.cpp)

# The widget tests on the real widgets, and what they share: the fixtures, the
# window's model and its random run.
set(ZERKOL_GUI_TEST_SUPPORT_SOURCES
    ${_s}/tests/gui/support/GuiTestMain.cpp ${_s}/tests/gui/support/GuiTest.h
    ${_s}/tests/gui/support/MainWindowFixture.h ${_s}/tests/gui/support/MemoFixture.h
    ${_s}/tests/gui/support/WindowModel.h ${_s}/tests/gui/support/WindowModel.cpp
    ${_s}/tests/gui/support/ModelActions.h ${_s}/tests/gui/support/ModelActions.cpp
    ${_s}/tests/gui/support/LiveWindow.h ${_s}/tests/gui/support/LiveWindow.cpp
    ${_s}/tests/gui/support/ModelRun.h ${_s}/tests/gui/support/ModelRun.cpp)
set(ZERKOL_GUI_TEST_SOURCES
    ${_s}/tests/gui/AboutBoxTest.cpp
    ${_s}/tests/gui/AccessibilityTest.cpp
    ${_s}/tests/gui/ExtCtrlsTest.cpp
    ${_s}/tests/gui/FormsTest.cpp
    ${_s}/tests/gui/MainWindowTest.cpp
    ${_s}/tests/gui/MemoTest.cpp
    ${_s}/tests/gui/ResourceTest.cpp
    ${_s}/tests/gui/SpinEditTest.cpp
    ${_s}/tests/gui/WindowModelTest.cpp)

# The window under a limited address space.
set(ZERKOL_OOM_TEST_SOURCES ${_s}/tests/oom/OutOfMemoryTest.cpp)

# The widgets on a virtual X display with an accessibility bus (tests/desktop/run
# starts both); read_text.py is the bus client they read the list with, and
# bus_client.py another program calling into the window over the bus.
set(ZERKOL_DESKTOP_TEST_SUPPORT_SOURCES ${_s}/tests/desktop/DesktopTest.h)
# Another program holding the X clipboard, as badly behaved as a test asks.
set(ZERKOL_SELECTION_OWNER_SOURCES ${_s}/tests/desktop/owner/selection_owner.cpp)
# The same under a Wayland compositor (tests/desktop/wayland_run starts sway, with
# tests/scripts/sway.bash); wayland_source.py is another program holding its clipboard.
set(ZERKOL_WAYLAND_DESKTOP_TEST_SOURCES ${_s}/tests/desktop/ClipboardWaylandTest.cpp)
set(ZERKOL_DESKTOP_TEST_SOURCES
    ${_s}/tests/desktop/AccessibilityEventsTest.cpp
    ${_s}/tests/desktop/ClipboardTest.cpp
    ${_s}/tests/desktop/MemoAccessibleTest.cpp
    ${_s}/tests/desktop/ScreenReaderAccessibilityTest.cpp)

# The real program as a person and a distribution meet it: shell scripts that
# take the build folder (xwindow.bash and the Python helpers are theirs; the
# screen reader's session is orca_session.py's).
set(ZERKOL_SCRIPT_TESTS
    ${_s}/tests/scripts/window_test.sh
    ${_s}/tests/scripts/scale_test.sh
    ${_s}/tests/scripts/appid_test.sh
    ${_s}/tests/scripts/nodisplay_test.sh
    ${_s}/tests/scripts/oom_window_test.sh
    ${_s}/tests/scripts/wayland_test.sh
    ${_s}/tests/scripts/wayland_input_test.sh
    ${_s}/tests/scripts/wayland_busy_cursor_test.sh
    ${_s}/tests/scripts/close_test.sh
    ${_s}/tests/scripts/wm_name_test.sh
    ${_s}/tests/scripts/orca_test.sh
    ${_s}/tests/scripts/accessible_position_test.sh
    ${_s}/tests/scripts/scale_range_test.sh
    ${_s}/tests/scripts/settings_test.sh
    ${_s}/tests/scripts/install_test.sh
    ${_s}/tests/scripts/package_test.sh)

# The web page's checks in the browsers, which scripts/web-test runs: the page
# test and its drivers, the page read as screen readers read it (each engine's
# tree, and Orca in Firefox).
set(ZERKOL_WEB_PAGE_TESTS ${_s}/web/page-test.mjs ${_s}/web/tests/accessibility.mjs ${_s}/web/tests/atspi_tree.py
    ${_s}/web/tests/orca_page.py)

# The libFuzzer targets, each a program of its own (fuzz/CMakeLists.txt).
set(ZERKOL_FUZZ_SOURCES ${_s}/fuzz/fuzz_memorystream.cpp ${_s}/fuzz/fuzz_strtointdef.cpp)

# The page's checks beyond its own list, each a module that web/page-test.mjs runs
# in every engine.
set(ZERKOL_PAGE_TEST_SOURCES ${_s}/web/tests/offline.mjs ${_s}/web/tests/paste.mjs
    ${_s}/web/tests/frames.mjs ${_s}/web/tests/touchtext.mjs)

# The benchmark programs, each an operation beside its baseline.
set(ZERKOL_BENCH_SOURCES ${_s}/bench/bench_startup.cpp ${_s}/bench/bench_stream.cpp ${_s}/bench/bench_memo.cpp)

unset(_s)
