# CPack post-build script: repairs the debug package CPack made
# (<name>-dbgsym_<version>_<arch>.ddeb) in place, before CPack copies it out.
# CPack 3.25 writes its md5sums with build-tree paths and no doc folder, and
# its modes follow the builder's umask. scripts/package names it .deb, as
# Debian does.
# Every package's ar member modes as dpkg-deb writes them, whatever the umask.
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND perl "${CMAKE_CURRENT_LIST_DIR}/ar_modes.pl" "${made}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(ddebs)
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(dir "${made}" DIRECTORY)
  file(GLOB found "${dir}/*-dbgsym_*.ddeb")
  list(APPEND ddebs ${found})
endforeach()
list(REMOVE_DUPLICATES ddebs)

foreach(ddeb IN LISTS ddebs)
  get_filename_component(name "${ddeb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${name}")
  string(REGEX REPLACE "-dbgsym$" "" main_package "${package}")
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/${package}-repack")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${ddeb}" "${root}" COMMAND_ERROR_IS_FATAL ANY)

  # The doc folder is the main package's, which it depends on (as debhelper does).
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${main_package}" "${root}/usr/share/doc/${package}" SYMBOLIC)

  set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  list(SORT entries)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    set(path "${root}/${entry}")
    if(IS_SYMLINK "${path}")
      continue()
    elseif(IS_DIRECTORY "${path}")
      file(CHMOD "${path}" PERMISSIONS ${dir_mode})
    else()
      file(CHMOD "${path}" PERMISSIONS ${file_mode})
      if(NOT entry MATCHES "^DEBIAN/")
        file(MD5 "${path}" sum)
        string(APPEND md5sums "${sum}  ${entry}\n")
      endif()
    endif()
  endforeach()
  file(CHMOD "${root}" PERMISSIONS ${dir_mode})
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")

  # gzip like the main package: a sanitizer build's debug info takes xz long.
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${root}" "${ddeb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
