# Shared by the in-tree clang build and the standalone one: the fuzzers and the seeds.
# Expects SPOOKER_ROOT (the source root).
set(FUZZ_DIR "${SPOOKER_ROOT}/tests/integration/fuzz")
set(FUZZ_FLAGS -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
add_executable(net_decoder_fuzz "${FUZZ_DIR}/decoder_fuzz.cpp" "${SPOOKER_ROOT}/net/protocol.cpp")
target_include_directories(net_decoder_fuzz PRIVATE "${SPOOKER_ROOT}")
target_compile_options(net_decoder_fuzz PRIVATE ${FUZZ_FLAGS})
target_link_options(net_decoder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

# The room server's rules as a state machine (no socket: the logic and its Transport).
add_executable(room_logic_fuzz "${FUZZ_DIR}/room_logic_fuzz.cpp" "${SPOOKER_ROOT}/server/room_logic.cpp"
                               "${SPOOKER_ROOT}/server/secure_random.cpp" "${SPOOKER_ROOT}/net/protocol.cpp")
target_include_directories(room_logic_fuzz PRIVATE "${SPOOKER_ROOT}")
target_compile_options(room_logic_fuzz PRIVATE ${FUZZ_FLAGS})
target_link_options(room_logic_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

add_executable(net_fuzz_seeds "${FUZZ_DIR}/seeds.cpp" "${SPOOKER_ROOT}/net/protocol.cpp")
target_include_directories(net_fuzz_seeds PRIVATE "${SPOOKER_ROOT}")
