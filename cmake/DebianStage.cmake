# Run by CPack on the staged install, before it builds the .deb: what Debian
# wants of a binary package beyond what `cmake --install` puts in place.

set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${staged}/share/doc/${CPACK_PACKAGE_NAME}")

# Stripped as Debian's own packages are: no symbols, no compiler notes.
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                        "${staged}/bin/vimbra-serial-monitor"
                COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_VIMBRA_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_VIMBRA_CHANGELOG}" "${doc}/changelog")

# Compressed manual page and changelog; -n leaves out the name and time, so
# the same sources give the same package.
foreach(file "${doc}/changelog" "${staged}/share/man/man1/vimbra-serial-monitor.1")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
