# Shared by the in-tree clang build and the standalone one: the fuzzer and its seeds.
# Expects SPOOKER_ROOT (the source root).
set(FUZZ_DIR "${SPOOKER_ROOT}/tests/integration/fuzz")
add_executable(net_decoder_fuzz "${FUZZ_DIR}/decoder_fuzz.cpp" "${SPOOKER_ROOT}/net/protocol.cpp")
target_include_directories(net_decoder_fuzz PRIVATE "${SPOOKER_ROOT}")
target_compile_options(net_decoder_fuzz PRIVATE -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(net_decoder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

add_executable(net_fuzz_seeds "${FUZZ_DIR}/seeds.cpp" "${SPOOKER_ROOT}/net/protocol.cpp")
target_include_directories(net_fuzz_seeds PRIVATE "${SPOOKER_ROOT}")
