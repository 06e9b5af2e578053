# vortimance_add_fuzzer(NAME SOURCES src... LIBS lib... [SEEDER target] [RUNS n]
#                       [DICT file] [REGRESSIONS folder] [OPTIONS flag...])
# Builds a libFuzzer target and registers a short CTest run of it over a seed
# corpus. SEEDER names an executable target that is run with the corpus folder
# as its argument and writes the seed files there. DICT is a libFuzzer
# dictionary, copied beside the fuzzer as NAME.dict (where the long runs find
# it). REGRESSIONS is a folder of inputs that once failed, each run once by a
# test of its own label fuzz. OPTIONS go to every run of the tests.
set(VORTIMANCE_FUZZ_RUNS 3000 CACHE STRING "Runs per fuzzer in the smoke test")
function(vortimance_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDER;RUNS;DICT;REGRESSIONS" "SOURCES;LIBS;OPTIONS" ${ARGN})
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
  set(options -rss_limit_mb=2048 ${F_OPTIONS})
  if(F_DICT)
    set(dict ${CMAKE_CURRENT_BINARY_DIR}/${name}.dict)
    configure_file(${F_DICT} ${dict} COPYONLY)
    list(APPEND options -dict=${dict})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} -runs=${F_RUNS} -max_total_time=60 ${options} ${corpus}-smoke ${corpus})
  set(environment "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz ENVIRONMENT "${environment}")
  if(F_REGRESSIONS)
    # -runs=0 reads every input of the folder once and makes none.
    add_test(NAME fuzz.${name}.regressions COMMAND ${name} -runs=0 ${options} ${F_REGRESSIONS})
    set_tests_properties(fuzz.${name}.regressions PROPERTIES LABELS fuzz
      ENVIRONMENT "${environment}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VORTIMANCE_FUZZERS ${name})
endfunction()
