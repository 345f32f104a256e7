# Helpers shared by the layers' CMakeLists.

set(VELLUMO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)

# vellumo_library(NAME SOURCES... [LIBS ...]) : one static library per layer,
# its headers reachable as "<layer path>/<Header>.h" from src/.
function(vellumo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A layer with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${VELLUMO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# vellumo_bundle(TARGET IDENTIFIER NAME) : the bundle facts of one deliverable,
# compiled into it (platform::Bundle::main() answers them).
function(vellumo_bundle target identifier display_name)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_bundle_info.cpp")
  file(WRITE "${out}.in" "#include \"platform/core/BundleInfo.h\"\n"
    "namespace platform {\n"
    "const BundleInfo& mainBundleInfo() {\n"
    "  static const BundleInfo info{\"${identifier}\", \"${display_name}\", \"${VELLUMO_SHORT_VERSION}\", \"${VELLUMO_BUILD}\"};\n"
    "  return info;\n}\n}\n")
  configure_file("${out}.in" "${out}" COPYONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# vellumo_test(NAME SOURCES... LIBS ...) : one GoogleTest program per layer,
# each test case a CTest test.
function(vellumo_test name)
  cmake_parse_arguments(ARG "" "IDENTIFIER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELLUMO_WARNINGS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest)
  if(NOT ARG_IDENTIFIER)
    set(ARG_IDENTIFIER "de.marrowin.Vellumo")
  endif()
  vellumo_bundle(${name} "${ARG_IDENTIFIER}" "Vellumo")
  target_compile_definitions(${name} PRIVATE VELLUMO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests")
  set(props ENVIRONMENT "VELLUMO_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# Web pages print offscreen here; where QtWebEngine cannot, this option runs
# the web test programs (discovery and tests) under a virtual X server.
option(VELLUMO_WEB_TESTS_UNDER_XVFB "Run the web test programs under xvfb-run" OFF)
function(vellumo_web_test_wrapper target)
  if(VELLUMO_WEB_TESTS_UNDER_XVFB)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      "${XVFB_RUN}" -a "--server-args=-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb)
  endif()
endfunction()
