# Cross build for 64-bit Windows with the window: the MinGW-w64 toolchain (mingw-w64-x86_64.cmake) under
# the Qt for Windows that scripts/qt_mingw.sh builds into its cache folder (with libxlsxwriter beside it).
# The prefix is KV_MINGW_PREFIX (a cache variable or the environment's), else the cache's link "current"
# to the last one built; the installed Linux Qt gives the host tools (moc, rcc, uic).
if(NOT KV_MINGW_PREFIX)
    if(DEFINED ENV{KV_MINGW_PREFIX})
        set(KV_MINGW_PREFIX "$ENV{KV_MINGW_PREFIX}")
    elseif(DEFINED ENV{KV_MINGW_CACHE})
        set(KV_MINGW_PREFIX "$ENV{KV_MINGW_CACHE}/current")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(KV_MINGW_PREFIX "$ENV{XDG_CACHE_HOME}/kalvera/mingw/current")
    else()
        set(KV_MINGW_PREFIX "$ENV{HOME}/.cache/kalvera/mingw/current")
    endif()
endif()
get_filename_component(KV_MINGW_PREFIX "${KV_MINGW_PREFIX}" REALPATH)
if(NOT EXISTS "${KV_MINGW_PREFIX}/lib/cmake/Qt6/qt.toolchain.cmake")
    message(FATAL_ERROR "No Qt for Windows in ${KV_MINGW_PREFIX}: scripts/qt_mingw.sh builds it")
endif()
set(KV_MINGW_PREFIX "${KV_MINGW_PREFIX}" CACHE PATH "The Qt for Windows and libxlsxwriter of scripts/qt_mingw.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_MINGW_PREFIX)

set(QT_CHAINLOAD_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
include("${KV_MINGW_PREFIX}/lib/cmake/Qt6/qt.toolchain.cmake")
