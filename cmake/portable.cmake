# The portable program folder for Windows (scripts/windows_portable.sh): kalvera-cli.exe and
# kalvera-gen.exe, linked statically, and the guide for running them on a Windows computer or server.
install(TARGETS kalvera-cli kalvera-gen RUNTIME DESTINATION . COMPONENT portable)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.txt DESTINATION . COMPONENT portable)
