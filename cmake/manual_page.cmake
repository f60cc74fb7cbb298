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

# velmora_usage(PROGRAM TEXT_VAR ROFF_VAR FORM...): a program's usage lines,
# each FORM as --help shows it after the program's name ("get [-p PORT]
# [LINE...]"), written once and turned into both places that show them:
# TEXT_VAR, the lines of --help ("  PROGRAM FORM", each with a line end), and
# ROFF_VAR, the manual page's SYNOPSIS (one .SY block a form). A word in
# brackets is an option, its value's name lower-cased (.OP), or, without a
# dash, a repeatable operand ([LINE...], .RI); NAME=VALUE... is one of name
# and value (.IR); | stands as it is; any other word is literal (.B).
function(velmora_usage program text_var roff_var)
  set(text "")
  set(roff "")
  foreach(form IN LISTS ARGN)
    string(APPEND text "  ${program} ${form}\n")
    string(APPEND roff ".SY ${program}\n")
    string(REGEX MATCHALL "\\[[^]]*\\]|[^ ]+" words "${form}")
    foreach(word IN LISTS words)
      string(REPLACE "-" "\\-" escaped "${word}")
      if(word MATCHES "^\\[(-[^ ]*)( ([^ ]+))?\\]$")
        string(REPLACE "-" "\\-" option "${CMAKE_MATCH_1}")
        string(TOLOWER "${CMAKE_MATCH_3}" value)
        if(value STREQUAL "")
          string(APPEND roff ".OP ${option}\n")
        else()
          string(APPEND roff ".OP ${option} ${value}\n")
        endif()
      elseif(word MATCHES "^\\[([A-Z]+)\\.\\.\\.\\]$")
        string(TOLOWER "${CMAKE_MATCH_1}" operand)
        string(APPEND roff ".RI [ ${operand} ...]\n")
      elseif(word MATCHES "^([A-Z]+)=([A-Z]+)\\.\\.\\.$")
        string(TOLOWER "${CMAKE_MATCH_1}" name)
        string(TOLOWER "${CMAKE_MATCH_2}" value)
        string(APPEND roff ".IR ${name} = ${value} ...\n")
      elseif(word STREQUAL "|")
        string(APPEND roff "|\n")
      else()
        string(APPEND roff ".B ${escaped}\n")
      endif()
    endforeach()
    string(APPEND roff ".YS\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" roff "${roff}")
  set(${text_var} "${text}" PARENT_SCOPE)
  set(${roff_var} "${roff}" PARENT_SCOPE)
endfunction()
