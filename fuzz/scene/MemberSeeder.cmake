# vortimance_add_member_seeder(NAME KIND): a seeder built from member_seeder.cpp
# taking the members of one kind (SCENE, PICTURE, MUSIC, CFL).
include_guard(GLOBAL)
set(VORTIMANCE_SEED_ARCHIVE ${PROJECT_SOURCE_DIR}/build/zivi.dat CACHE FILEPATH
    "The show's archive whose members seed the member fuzzers (skipped when missing)")
function(vortimance_add_member_seeder name kind)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/scene/member_seeder.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/show_fixture.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/test_jpeg.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE SEED_${kind}
                             SEED_ARCHIVE="${VORTIMANCE_SEED_ARCHIVE}")
  target_link_libraries(${name} PRIVATE runtime storage scene JPEG::JPEG)
endfunction()
