# Debian's hardening for every binary of ours, without exported flags: stack
# protector, stack clash protection, control-flow protection, PIE, read-only
# relocations and immediate binding; in an optimised build also fortified
# library calls. Each flag is used only where the compiler or linker takes
# it.
#
# Ours come first on each command line: flags a packager exports
# (dpkg-buildflags' CXXFLAGS and LDFLAGS, which CMake reads into
# CMAKE_CXX_FLAGS and the CMAKE_*_LINKER_FLAGS) follow them and so have the
# last word, a -U_FORTIFY_SOURCE or -fno-stack-protector included.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(VELMORA_HARDENING
       "Build with stack protector, PIE, RELRO, immediate binding and (optimised) fortified calls"
       ON)

# Sets the flags in the caller's scope, the top folder's.
function(velmora_harden)
  set(compile_flags)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VELMORA_CXX_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      list(APPEND compile_flags ${flag})
    endif()
  endforeach()

  # _FORTIFY_SOURCE acts only where the compiler optimises (the last -O of the
  # build's flags is not -O0); without, the C library warns. A packager's own
  # -D or -U of it stands alone: a second definition would be a redefinition.
  # AddressSanitizer does not see through its checked calls (it would miss
  # faults there), so the sanitizer build goes without.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(build_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${build_flags}")
  list(POP_BACK levels level)
  string(STRIP "${level}" level)
  if(level AND NOT level STREQUAL "-O0" AND NOT build_flags MATCHES "_FORTIFY_SOURCE" AND
     NOT VELMORA_SANITIZE)
    list(APPEND compile_flags -D_FORTIFY_SOURCE=2)
  endif()

  set(link_flags)
  foreach(flag -Wl,-z,relro -Wl,-z,now)
    string(MAKE_C_IDENTIFIER "VELMORA_LINKER_HAS${flag}" known)
    check_linker_flag(CXX ${flag} ${known})
    if(${known})
      list(APPEND link_flags ${flag})
    endif()
  endforeach()

  # PIE: position-independent code everywhere, and -pie for the executables
  # where the toolchain can link them so.
  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
  else()
    message(WARNING "The executables are not PIE: ${pie_output}")
  endif()

  list(JOIN compile_flags " " compile)
  list(JOIN link_flags " " link)
  string(STRIP "${compile} ${CMAKE_CXX_FLAGS}" flags)
  set(CMAKE_CXX_FLAGS "${flags}" PARENT_SCOPE)
  foreach(kind EXE SHARED MODULE)
    string(STRIP "${link} ${CMAKE_${kind}_LINKER_FLAGS}" flags)
    set(CMAKE_${kind}_LINKER_FLAGS "${flags}" PARENT_SCOPE)
  endforeach()
  message(STATUS "Hardening: ${compile} ${link}")
endfunction()

if(VELMORA_HARDENING)
  velmora_harden()
endif()
