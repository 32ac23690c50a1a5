# CPack pre-build script: removes the compiler's .comment section from every
# ELF file in the staging tree, before the debug info is split off.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "no staging folder: '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
# The build's own objcopy (a cross build's reads its objects; the build
# machine's may not).
set(OBJCOPY "${CPACK_OBJCOPY_EXECUTABLE}")
if(NOT OBJCOPY)
  find_program(OBJCOPY objcopy REQUIRED)
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(f IN LISTS staged)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${f}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
