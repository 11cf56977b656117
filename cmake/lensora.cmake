# Dependencies (Debian packages) and the options every target of ours shares.
find_package(PkgConfig REQUIRED)
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
find_package(ZLIB REQUIRED)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(assimp 5.2 REQUIRED)
find_package(meshoptimizer REQUIRED)

add_library(lensora_options INTERFACE)
target_compile_options(lensora_options INTERFACE -Wall -Wextra)
target_include_directories(lensora_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(lensora_options INTERFACE
  LENSORA_VERSION="${PROJECT_VERSION}"
  LENSORA_DATADIR="${CMAKE_INSTALL_DATADIR}/lensora")
if(LENSORA_TESTING)
  target_compile_definitions(lensora_options INTERFACE LENSORA_FAULT_INJECTION LENSORA_GL_DEBUG)
  # A warning fails a test build; a user's build of another compiler or
  # library version only warns.
  target_compile_options(lensora_options INTERFACE -Werror)
endif()
if(LENSORA_SANITIZE)
  target_compile_options(lensora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(lensora_options INTERFACE -fsanitize=address,undefined)
endif()

# One static library per layer, from every source file in its folder and in
# its GL backend folder (gl/), where a layer has one.
function(lensora_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gl/*.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC lensora_options ${ARGN})
endfunction()

# One GoogleTest executable per test folder; each test runs in its own
# process (the framework and the program keep process-wide state), headless.
function(lensora_test_folder name)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARGN})
  if(TARGET lensora_test_support)
    target_link_libraries(${name} PRIVATE lensora_test_support)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests splits a list-valued ENVIRONMENT into separate
  # arguments, so the environment is set by a script ctest runs after the
  # discovered tests are added.
  set(env "SDL_VIDEODRIVER=offscreen;LENSORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};LENSORA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(LENSORA_SANITIZE)
    # System libraries' exit-time allocations are not ours to fix.
    string(APPEND env ";LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake
    "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"${env}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
endfunction()
