# Debian's hardening flags for the optimised builds (Release, RelWithDebInfo,
# MinSizeRel; so also the package, which is made from such a build): what
# dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all, that is
# _FORTIFY_SOURCE, the strong stack protector, format checks, PIE, full RELRO
# and BIND_NOW. The program parses what hosts and servers send.
#
# Only the hardening part is taken: the build type keeps its own
# optimisation and debug information, and source paths stay as they are.
# The sanitizer and fuzzing builds are left alone (_FORTIFY_SOURCE needs
# optimisation and gets in the sanitizers' way).
option(QUV_HARDEN "Build the optimised build types with Debian's hardening flags" ON)

set(QUV_HARDENED OFF)
if(QUV_HARDEN AND NOT QUV_SANITIZE AND NOT QUV_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(QUV_HARDENED ON)
endif()

function(quv_dpkg_buildflags var out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${QUV_DPKG_BUILDFLAGS}
                          --get ${var}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${var} failed (${rc})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(kept)
  foreach(flag IN LISTS flags)
    # Optimisation, debug information and path mapping belong to the build type.
    if(flag MATCHES "^-(g.*|O.*|f(file|debug|macro)-prefix-map=.*)$")
      continue()
    endif()
    list(APPEND kept ${flag})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

if(QUV_HARDENED)
  find_program(QUV_DPKG_BUILDFLAGS dpkg-buildflags)
  if(QUV_DPKG_BUILDFLAGS)
    quv_dpkg_buildflags(CPPFLAGS quv_cppflags)
    quv_dpkg_buildflags(CXXFLAGS quv_cxxflags)
    quv_dpkg_buildflags(LDFLAGS quv_ldflags)
  else()
    # Without dpkg-dev (not Debian): the same flags as dpkg-buildflags gives
    # on Debian 12.
    message(STATUS "dpkg-buildflags not found: using Debian 12's hardening flags")
    set(quv_cppflags -Wdate-time -D_FORTIFY_SOURCE=2)
    set(quv_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
    set(quv_ldflags -Wl,-z,relro -Wl,-z,now)
  endif()
  # PIE is the compiler's own default on Debian (and Qt wants -fPIC anyway).
  add_compile_options(${quv_cppflags} ${quv_cxxflags})
  add_link_options(${quv_ldflags})
  string(JOIN " " quv_shown ${quv_cppflags} ${quv_cxxflags} ${quv_ldflags})
  message(STATUS "Hardening flags: ${quv_shown}")
endif()
