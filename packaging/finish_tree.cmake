# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on its staging tree, after the
# install and before the tree is packed: adds what a Debian package carries
# beyond what `cmake --install` puts in place.
#  - usr/share/doc/orvane: the copyright file, the changelog, the README and
#    the manual (compressed above 4 KiB, as Debian compresses documents);
#  - the manual pages compressed;
#  - the programs without the .comment and .note sections (CPack's strip
#    keeps them), as Debian's own packages are stripped;
#  - the MIME definition of *.mod, which a plain install leaves out where the
#    build machine's MIME database has one: the package carries it always
#    (it adds the format's magic to the system's glob).
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_ORVANE_SOURCE_DIR}")
if(NOT EXISTS "${root}/bin/orvane")
  message(FATAL_ERROR "finish_tree: no bin/orvane in ${root}")
endif()

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(folders OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

function(gzip file)
  execute_process(COMMAND gzip -9 -n -f "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "finish_tree: gzip ${file} failed")
  endif()
endfunction()

foreach(program orvane orvane-cli)
  execute_process(COMMAND "${CPACK_ORVANE_STRIP}" --remove-section=.comment --remove-section=.note
    "${root}/bin/${program}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "finish_tree: cannot strip bin/${program}")
  endif()
endforeach()

set(doc "${root}/${CPACK_ORVANE_DATADIR}/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${source}/packaging/copyright" "${source}/README.md" "${source}/docs/manual.md"
  "${CPACK_ORVANE_BINARY_DIR}/packaging/changelog"
  DESTINATION "${doc}" FILE_PERMISSIONS ${readable} DIRECTORY_PERMISSIONS ${folders})
gzip("${doc}/changelog")
foreach(name README.md manual.md)
  file(SIZE "${doc}/${name}" size)
  if(size GREATER 4096)
    gzip("${doc}/${name}")
  endif()
endforeach()

file(GLOB pages "${root}/${CPACK_ORVANE_MANDIR}/man*/*.[1-9]")
foreach(page ${pages})
  gzip("${page}")
endforeach()

set(mime "${root}/${CPACK_ORVANE_DATADIR}/mime/packages")
if(NOT EXISTS "${mime}/orvane-mod.xml")
  file(COPY "${source}/data/orvane-mod.xml" DESTINATION "${mime}"
    FILE_PERMISSIONS ${readable} DIRECTORY_PERMISSIONS ${folders})
endif()
