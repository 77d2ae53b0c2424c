# The portable program folder for Windows (scripts/windows_portable.sh): kalvera-cli.exe and kalvera-gen.exe,
# linked statically, and the guide for running them on a Windows computer or server; with the window,
# Kalvera.exe, its skin package and user guide (the script adds the DLLs of Qt and of MinGW's C++ runtime
# that it loads, and Qt's Russian texts).
install(TARGETS kalvera-cli kalvera-gen RUNTIME DESTINATION . COMPONENT portable)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.html DESTINATION . COMPONENT portable)
if(TARGET Kalvera)
    install(TARGETS Kalvera RUNTIME DESTINATION . COMPONENT portable)
    install(FILES ${PROJECT_SOURCE_DIR}/app/Skin.skinres ${PROJECT_SOURCE_DIR}/app/guide/Kalvera.html
            DESTINATION . COMPONENT portable)

    # The folders of the DLLs the window's programs load besides Windows' own, for running them in the
    # build folder: Qt's, and MinGW's C++ runtime (the console programs are linked statically). Under Wine
    # scripts/wine_run.sh puts them on WINEPATH; scripts/windows_portable.sh copies what is used from them.
    find_package(Qt6 REQUIRED COMPONENTS Core)
    get_target_property(kv_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT kv_qt_core)
        get_target_property(kv_qt_core Qt6::Core IMPORTED_LOCATION)
    endif()
    get_filename_component(kv_qt_bin "${kv_qt_core}" DIRECTORY)
    set(kv_runtime_dirs "${kv_qt_bin}")
    foreach(dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE kv_dll
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(kv_dll_dir "${kv_dll}" DIRECTORY)
        get_filename_component(kv_dll_dir "${kv_dll_dir}" REALPATH)
        list(APPEND kv_runtime_dirs "${kv_dll_dir}")
    endforeach()
    list(REMOVE_DUPLICATES kv_runtime_dirs)
    file(WRITE ${CMAKE_BINARY_DIR}/runtime-dirs "${kv_runtime_dirs}\n")
    set(kv_wine_path "")
    foreach(dir ${kv_runtime_dirs})
        string(REPLACE "/" "\\" dir "Z:${dir}")
        list(APPEND kv_wine_path "${dir}")
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/wine-path "${kv_wine_path}\n")
endif()
