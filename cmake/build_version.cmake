# The build's version. A release is the project version, at the commit that
# set it; a later commit builds as that release plus how far past it it is
# (0.22.10+git5.g81f01d4c2e), so builds of two commits never share a version,
# and each orders after the one before it (by Debian's rules too). A tree
# without its git history (a copy) builds as the release alone.
#   QUILLORY_BUILD_VERSION   what --version, About, the package and the metainfo say
#   QUILLORY_SOURCE_EPOCH    the commit's time (else the release date): the
#                            packages' time stamps, so builds of one commit are
#                            the same bytes
set(QUILLORY_BUILD_VERSION ${PROJECT_VERSION})
set(QUILLORY_SNAPSHOT_COMMITS 0)
set(QUILLORY_SOURCE_EPOCH "")
find_program(GIT_COMMAND git)
mark_as_advanced(GIT_COMMAND)
if(GIT_COMMAND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  macro(quillory_git out)
    execute_process(COMMAND ${GIT_COMMAND} -C ${CMAKE_SOURCE_DIR} ${ARGN}
      OUTPUT_VARIABLE ${out} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(NOT git_status EQUAL 0)
      set(${out} "")
    endif()
  endmacro()
  quillory_git(head rev-parse --verify -q HEAD)
  if(head)
    # The release commit: the last one that changed the project's version line.
    quillory_git(release log -1 --format=%H "-GQuilloryDesk VERSION" -- CMakeLists.txt)
    if(release)
      quillory_git(QUILLORY_SNAPSHOT_COMMITS rev-list --count ${release}..HEAD)
    endif()
    quillory_git(short rev-parse --short=10 HEAD)
    quillory_git(QUILLORY_SOURCE_EPOCH log -1 --format=%ct HEAD)
    if(QUILLORY_SNAPSHOT_COMMITS GREATER 0)
      set(QUILLORY_BUILD_VERSION "${PROJECT_VERSION}+git${QUILLORY_SNAPSHOT_COMMITS}.g${short}")
    endif()
    set(QUILLORY_SNAPSHOT_COMMIT ${short})
    # Configured again when HEAD moves.
    foreach(ref HEAD packed-refs)
      quillory_git(path rev-parse --git-path ${ref})
      list(APPEND git_files ${path})
    endforeach()
    quillory_git(branch symbolic-ref -q HEAD)
    if(branch)
      quillory_git(path rev-parse --git-path ${branch})
      list(APPEND git_files ${path})
    endif()
    foreach(path IN LISTS git_files)
      if(NOT IS_ABSOLUTE "${path}")
        set(path "${CMAKE_SOURCE_DIR}/${path}")
      endif()
      if(EXISTS "${path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      endif()
    endforeach()
  endif()
endif()
# The metainfo lists a build past the newest release as a development release.
set(QUILLORY_SNAPSHOT_RELEASE "")
if(NOT QUILLORY_BUILD_VERSION STREQUAL PROJECT_VERSION)
  execute_process(COMMAND date -u -d "@${QUILLORY_SOURCE_EPOCH}" +%F
    OUTPUT_VARIABLE snapshot_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(QUILLORY_SNAPSHOT_RELEASE "    <release version=\"${QUILLORY_BUILD_VERSION}\" date=\"${snapshot_date}\" type=\"development\"/>")
endif()
if(NOT QUILLORY_BUILD_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*(\\+git[0-9]+\\.g[0-9a-f]+)?$")
  message(FATAL_ERROR "not a version: '${QUILLORY_BUILD_VERSION}'")
endif()
message(STATUS "Quillory Desk ${QUILLORY_BUILD_VERSION}")
