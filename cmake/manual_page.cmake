# velmora_manual_page(NAME): NAME.1, made by configure_file beforehand in
# the current build folder, compressed and installed in section 1. Debian's
# policy: manual pages compressed with gzip -9, without a time stamp that
# would make two builds differ.
function(velmora_manual_page name)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9n -c ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing the manual page of ${name}")
  add_custom_target(${name}_manual ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
