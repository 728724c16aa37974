# ctest driver: builds the fuzzers with clang in their own build tree (the main build
# may use gcc, which has no libFuzzer), writes the seeds and fuzzes for a bounded time,
# half of it the decoder, half the room logic's state machine.
#   -DSOURCE_DIR=... -DBUILD_DIR=... -DSECONDS=...
find_program(CLANGXX NAMES clang++ clang++-14)
if(NOT CLANGXX)
  message("SKIPPED: no clang++ on this machine (Debian packages clang and libclang-rt-14-dev)")
  return()
endif()
set(FUZZ_BUILD "${BUILD_DIR}/fuzz-clang")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/integration/fuzz/standalone" -B "${FUZZ_BUILD}" -G Ninja
          -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "configuring the fuzzer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${FUZZ_BUILD}" RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the fuzzer failed")
endif()
set(CORPUS "${FUZZ_BUILD}/corpus")
file(MAKE_DIRECTORY "${CORPUS}")
execute_process(COMMAND "${FUZZ_BUILD}/net_fuzz_seeds" "${CORPUS}" RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "writing the seeds failed")
endif()
math(EXPR HALF "(${SECONDS} + 1) / 2")
# -malloc_limit_mb: no single allocation may be larger than this, whatever the input.
execute_process(
  COMMAND "${FUZZ_BUILD}/net_decoder_fuzz" -max_total_time=${HALF} -max_len=8192 -timeout=5 -rss_limit_mb=1024
          -malloc_limit_mb=16 -print_final_stats=1 -artifact_prefix=${FUZZ_BUILD}/ "${CORPUS}"
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the decoder fuzzer found a failing input (see ${FUZZ_BUILD}/crash-* or leak-* or oom-*)")
endif()
set(ROOM_CORPUS "${FUZZ_BUILD}/room-corpus")
file(MAKE_DIRECTORY "${ROOM_CORPUS}")
execute_process(
  COMMAND "${FUZZ_BUILD}/room_logic_fuzz" -max_total_time=${HALF} -max_len=4096 -timeout=5 -rss_limit_mb=1024
          -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix=${FUZZ_BUILD}/room- "${ROOM_CORPUS}"
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the room-logic fuzzer found a failing input (see ${FUZZ_BUILD}/room-crash-* ...)")
endif()
