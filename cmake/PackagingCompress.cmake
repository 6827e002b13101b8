# Run by CPack on the staging tree before it is packed: compresses the manual pages, the
# changelogs and the guide with `gzip -9n` (no name, no time stamp, so the packages are
# reproducible).
file(GLOB_RECURSE pondmark_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER pondmark_staged INCLUDE REGEX "/share/man/man[^/]+/[^/]+$|/share/doc/[^/]+/(changelog|guide\\.md)$")
list(FILTER pondmark_staged EXCLUDE REGEX "\\.gz$")
foreach(file IN LISTS pondmark_staged)
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
