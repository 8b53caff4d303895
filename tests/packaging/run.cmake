# Installs the build tree into a fresh prefix and builds examples/minimal_shell.c against
# the installed copy, once through pkg-config and once through find_package.
# Variables: SRC, BUILD, WORK, CONFIG, GEN, CC, PKG_CONFIG, PYTHON, OBJDUMP, VERSION,
# LIBDIR, INCLUDEDIR, BINDIR, MANDIR, DATADIR, CLI (whether the command-line program is installed),
# BUILT_CLI (the program in the build tree) and MPV (whether the mpv plugin is installed).
include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

set(prefix ${WORK}/prefix)
set(libname libtavrin-lumenoplayer-subtitle-fetch.so)
set(lib ${prefix}/${LIBDIR}/${libname})
set(offline_search --offline ${SRC}/demo/offline "{\"query\":\"tide keeper\",\"providers\":4}")

# A consumer names the object by its bare file name, so it starts from any directory.
function(expect_needed exe)
  run(${OBJDUMP} -p ${exe})
  string(REGEX MATCHALL "NEEDED[ \t]+[^\n]*tavrin-lumenoplayer[^\n]*" needed "${run_output}")
  string(REGEX REPLACE "NEEDED[ \t]+" "" needed "${needed}")
  if(NOT needed STREQUAL libname)
    message(FATAL_ERROR "${exe} needs '${needed}', expected '${libname}'")
  endif()
endfunction()

# A shell built against the installed copy finds the hub's offline results.
function(expect_search exe)
  expect_needed(${exe})
  run(${exe} ${offline_search})
  if(NOT run_output MATCHES "^0\t[a-z]+\t[^\n]*\tThe\\.Tide\\.Keeper[^\n]*\n1\t")
    message(FATAL_ERROR "${exe} printed:\n${run_output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${prefix})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} ${config_args})

# Exactly the expected files.
if(CONFIG)
  string(TOLOWER ${CONFIG} config_suffix)
else()
  set(config_suffix noconfig)
endif()
set(cmake_dir ${LIBDIR}/cmake/lvsubfetch)
set(expected
  ${INCLUDEDIR}/lvsubfetch.h ${INCLUDEDIR}/tavrin_http.h ${LIBDIR}/${libname}
  ${LIBDIR}/pkgconfig/lvsubfetch.pc ${cmake_dir}/lvsubfetchConfig.cmake
  ${cmake_dir}/lvsubfetchConfigVersion.cmake ${cmake_dir}/lvsubfetchTargets.cmake
  ${cmake_dir}/lvsubfetchTargets-${config_suffix}.cmake)
if(CLI)
  list(APPEND expected ${BINDIR}/lvsubfetch ${MANDIR}/man1/lvsubfetch.1)
  file(GLOB demo_files RELATIVE ${SRC}/demo/offline ${SRC}/demo/offline/*)
  foreach(demo_file ${demo_files})
    list(APPEND expected ${DATADIR}/lvsubfetch/offline/${demo_file})
  endforeach()
endif()
if(MPV)
  list(APPEND expected ${LIBDIR}/mpv/scripts/lvsubfetch.so)
endif()
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# The package files name the prefix and nothing of the source or build trees.
foreach(file ${LIBDIR}/pkgconfig/lvsubfetch.pc ${cmake_dir}/lvsubfetchConfig.cmake
    ${cmake_dir}/lvsubfetchTargets.cmake ${cmake_dir}/lvsubfetchTargets-${config_suffix}.cmake)
  file(READ ${prefix}/${file} text)
  string(REPLACE "${prefix}" "<prefix>" text "${text}")
  string(TOLOWER "${text}" lower)
  foreach(private lvsf_objs lvsf_internal rapidjson zlib curl)
    if(lower MATCHES "${private}")
      message(FATAL_ERROR "${file} mentions ${private}:\n${text}")
    endif()
  endforeach()
  foreach(tree "${SRC}" "${BUILD}")
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}:\n${text}")
    endif()
  endforeach()
endforeach()

# The installed object: no soname, every export under its version.
run(${PYTHON} ${SRC}/tests/check_exports.py ${lib})

# pkg-config.
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig)
run(${pc_env} ${PKG_CONFIG} --modversion lvsubfetch)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${pc_version}, expected ${VERSION}")
endif()
run(${pc_env} ${PKG_CONFIG} --variable=libdir lvsubfetch)
string(STRIP "${run_output}" pc_libdir)
run(${pc_env} ${PKG_CONFIG} --cflags --libs lvsubfetch)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs libcurl
  RESULT_VARIABLE rc OUTPUT_VARIABLE curl_flags ERROR_QUIET)
if(rc EQUAL 0)
  separate_arguments(curl_flags UNIX_COMMAND "${curl_flags}")
else()
  set(curl_flags -lcurl)
endif()
set(pc_shell ${WORK}/minimal_shell_pkgconfig)
run(${CC} -std=c99 -Wall -Wextra -Werror ${SRC}/examples/minimal_shell.c -o ${pc_shell}
    ${pc_flags} ${curl_flags} -Wl,-rpath,${pc_libdir})
expect_search(${pc_shell})

# find_package.
set(fp_build ${WORK}/find_package)
run(${CMAKE_COMMAND} -S ${SRC}/tests/packaging/find_package -B ${fp_build} -G ${GEN}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix}
    -DLVSF_SOURCE_DIR=${SRC} -DLVSF_PREFIX=${prefix}/${cmake_dir}
    -DLVSF_EXPECT_INCLUDE=${prefix}/${INCLUDEDIR} -DLVSF_EXPECT_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${fp_build})
expect_search(${fp_build}/minimal_shell)

# The command-line program, built and installed, runs from another directory; the
# installed one against the installed object.
if(CLI)
  expect_needed(${BUILT_CLI})
  expect_needed(${prefix}/${BINDIR}/lvsubfetch)
  file(MAKE_DIRECTORY ${WORK}/elsewhere)
  set(demo ${prefix}/${DATADIR}/lvsubfetch/offline)
  foreach(offline ${SRC}/demo/offline ${demo})
    run(${CMAKE_COMMAND} -E chdir ${WORK}/elsewhere ${prefix}/${BINDIR}/lvsubfetch
        --offline ${offline} search --query "tide keeper" --providers subhub)
    if(NOT run_output MATCHES "The\\.Tide\\.Keeper")
      message(FATAL_ERROR "lvsubfetch search --offline ${offline} printed:\n${run_output}")
    endif()
  endforeach()
  # The installed manual page names the installed demo directory.
  file(READ ${prefix}/${MANDIR}/man1/lvsubfetch.1 page)
  string(FIND "${page}" "${demo}" at)
  string(FIND "${page}" "@" placeholder)
  if(at EQUAL -1 OR NOT placeholder EQUAL -1)
    message(FATAL_ERROR "the installed manual page does not name ${demo}")
  endif()
endif()

# The installed mpv plugin finds the installed object and never links libmpv.
if(MPV)
  set(plugin ${prefix}/${LIBDIR}/mpv/scripts/lvsubfetch.so)
  expect_needed(${plugin})
  if(run_output MATCHES "NEEDED[ \t]+libmpv")
    message(FATAL_ERROR "${plugin} links libmpv:\n${run_output}")
  endif()
  run(ldd ${plugin})
  string(REGEX MATCH "${libname} => ([^ \t\n]+)" found "${run_output}")
  if(found)
    file(REAL_PATH "${CMAKE_MATCH_1}" found)
  endif()
  file(REAL_PATH ${lib} installed_lib)
  if(NOT found STREQUAL installed_lib)
    message(FATAL_ERROR "${plugin} does not find the installed object:\n${run_output}")
  endif()
endif()
