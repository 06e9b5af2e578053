# vortimance_add_fuzzer(NAME SOURCES src... LIBS lib... [SEEDER target] [RUNS n])
# Builds a libFuzzer target and registers a short CTest run of it over a seed
# corpus. SEEDER names an executable target that is run with the corpus folder
# as its argument and writes the seed files there.
set(VORTIMANCE_FUZZ_RUNS 3000 CACHE STRING "Runs per fuzzer in the smoke test")
function(vortimance_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDER;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${VORTIMANCE_FUZZ_RUNS})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/corpus/${name})
  if(F_SEEDER)
    add_custom_command(OUTPUT ${corpus}/.seeded
      COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus}
      COMMAND $<TARGET_FILE:${F_SEEDER}> ${corpus}
      COMMAND ${CMAKE_COMMAND} -E touch ${corpus}/.seeded
      DEPENDS ${F_SEEDER}
      COMMENT "Seeding corpus for ${name}")
    add_custom_target(${name}_corpus ALL DEPENDS ${corpus}/.seeded)
  else()
    file(MAKE_DIRECTORY ${corpus})
  endif()
  # New finds go to a folder of their own, so every smoke run reads the same
  # seed corpus and takes the same few seconds.
  file(MAKE_DIRECTORY ${corpus}-smoke)
  add_test(NAME fuzz.${name}
    COMMAND ${name} -runs=${F_RUNS} -max_total_time=60 -rss_limit_mb=2048 ${corpus}-smoke ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set_property(GLOBAL APPEND PROPERTY VORTIMANCE_FUZZERS ${name})
endfunction()
