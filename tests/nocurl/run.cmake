# Builds the library without the libcurl backend and FFmpeg in WORK and runs main.c
# against it. Variables: SRC, WORK, GEN, CC, CXX, OBJDUMP.
include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

run(${CMAKE_COMMAND} -S ${SRC} -B ${WORK}/lib -G ${GEN}
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    -DLVSF_WITH_CURL=OFF -DLVSF_WITH_FFMPEG=OFF -DLVSF_BUILD_TESTS=OFF -DLVSF_BUILD_BENCH=OFF -DLVSF_BUILD_CLI=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/lib --target lvsubfetch)

set(lib ${WORK}/lib/libtavrin-lumenoplayer-subtitle-fetch.so)
if(OBJDUMP)
  run(${OBJDUMP} -p ${lib})
  if(run_output MATCHES "NEEDED[ \t]+libcurl")
    message(FATAL_ERROR "${lib} links libcurl without the backend")
  endif()
endif()

run(${CC} -std=c99 -Wall -Wextra -Werror -I${SRC}/include ${SRC}/tests/nocurl/main.c
    -o ${WORK}/nocurl -L${WORK}/lib -ltavrin-lumenoplayer-subtitle-fetch -Wl,-rpath,${WORK}/lib)
run(${WORK}/nocurl)
