# CPack pre-build script: the staged tree's modes as Debian ships them,
# whatever the builder's umask: folders 0755, files 0755 when their owner may
# run them and 0644 otherwise. Folders CPack makes itself (usr/, usr/bin/, …)
# follow the umask, and CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS does not
# reach them.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "no staging folder: '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
foreach(rule "-type;d;-exec;chmod;0755" "-type;f;-perm;/u+x;-exec;chmod;0755" "-type;f;!;-perm;/u+x;-exec;chmod;0644")
  execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" ${rule} {} + COMMAND_ERROR_IS_FATAL ANY)
endforeach()
