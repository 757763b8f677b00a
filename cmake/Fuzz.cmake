# qv_fuzz_target(<test name> LABEL <label> MAX_LEN <bytes> SOURCES <files...>
#   [OBJECTS <objects...>] [DEPENDS <files...>] [FLAGS <clang arguments...>] [ENVIRONMENT <var=value...>])
# Builds tools/<name>/'s reader under libFuzzer with clang and adds a
# five-second run as the test fuzz/<test name>; new inputs go to the build's
# corpus, the seeds in the source folder's corpus stay as they are. Without
# clang and its fuzzer runtime the test reports itself skipped. A sanitizer
# build has none.
find_program(QV_CLANGXX NAMES clang++ clang++-14)
if(NOT DEFINED QV_FUZZ_OK)
  set(ok FALSE)
  if(QV_CLANGXX)
    set(probe ${PROJECT_BINARY_DIR}/fuzz_probe.cpp)
    file(WRITE ${probe}
      "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${QV_CLANGXX} -fsanitize=fuzzer ${probe} -o ${PROJECT_BINARY_DIR}/fuzz_probe
      RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
    if(probe_rc EQUAL 0)
      set(ok TRUE)
    endif()
  endif()
  set(QV_FUZZ_OK ${ok} CACHE INTERNAL "clang++ with libFuzzer works")
endif()

# qv_fuzz_objects(<variable> SOURCES <files...> [DEPENDS <files...>] [FLAGS <clang arguments...>])
# Compiles sources that several fuzzers share once, as the fuzzers' own
# code is compiled; <variable> gets the objects, for qv_fuzz_target's OBJECTS.
function(qv_fuzz_objects var)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS;FLAGS" ${ARGN})
  set(objects "")
  if(QV_SANITIZE OR NOT QV_FUZZ_OK)
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  foreach(src ${A_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/fuzz_objects/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${QV_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined
        -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR} ${A_FLAGS} -c ${src} -o ${obj}
      DEPENDS ${src} ${A_DEPENDS}
      COMMENT "Compiling ${base} for the fuzzers with clang"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()

function(qv_fuzz_target name)
  cmake_parse_arguments(A "" "LABEL;MAX_LEN;CORPUS" "SOURCES;OBJECTS;DEPENDS;FLAGS;ENVIRONMENT" ${ARGN})
  # The fuzzers always carry AddressSanitizer and UndefinedBehaviorSanitizer;
  # a sanitizer build would only build and run the same ones again.
  if(QV_SANITIZE)
    return()
  endif()
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  if(NOT QV_FUZZ_OK)
    add_test(NAME fuzz/${name}
      COMMAND sh -c "echo 'clang++ with libFuzzer is not installed: fuzzing skipped'; exit 77")
    set_tests_properties(fuzz/${name} PROPERTIES LABELS ${A_LABEL} SKIP_RETURN_CODE 77)
    return()
  endif()
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name})
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${QV_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
      -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR} ${A_SOURCES} ${A_OBJECTS} ${A_FLAGS} -o ${fuzzer}
    DEPENDS ${A_SOURCES} ${A_OBJECTS} ${A_DEPENDS}
    COMMENT "Building the ${name} fuzzer with clang"
    VERBATIM)
  add_custom_target(${name}_fuzzer ALL DEPENDS ${fuzzer})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name} ${CMAKE_CURRENT_BINARY_DIR}/artifacts)
  add_test(NAME fuzz/${name}
    COMMAND ${fuzzer} -max_total_time=5 -max_len=${A_MAX_LEN} -timeout=10 -rss_limit_mb=2048
      -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/artifacts/
      ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name} ${A_CORPUS})
  set_tests_properties(fuzz/${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 120)
  if(A_ENVIRONMENT)
    set_tests_properties(fuzz/${name} PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
endfunction()
