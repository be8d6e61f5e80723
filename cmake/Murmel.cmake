# Shared helpers for the subsystem libraries and their tests.

set(MURMEL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/tovik-murmel.lv2)
# The version of project(), the one place it is set: saved states and the
# editor page take it from here.
set(MURMEL_VERSION_DEFINITIONS PLUGIN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    PLUGIN_VERSION_MINOR=${PROJECT_VERSION_MINOR} PLUGIN_VERSION_PATCH=${PROJECT_VERSION_PATCH})

# A library that becomes part of the plugin: position independent, symbols
# hidden, no exceptions or RTTI (nothing in the plugin needs them, and
# leaving them out keeps the C++ runtime out of the loaded library).
#   murmel_library(name [OBJECT] a.cpp b.cpp)
# OBJECT: compiled once and linked as objects into every target that links
# it directly, so the plugin module and the tests get the same code.
function(murmel_library name)
  cmake_parse_arguments(L "OBJECT" "" "" ${ARGN})
  if(L_OBJECT)
    add_library(${name} OBJECT ${L_UNPARSED_ARGUMENTS})
  else()
    add_library(${name} STATIC ${L_UNPARSED_ARGUMENTS})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                         $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_compile_definitions(${name} PUBLIC
    PLUGIN_URI="${PLUGIN_URI}" PLUGIN_ID="${PLUGIN_ID}" ${MURMEL_VERSION_DEFINITIONS})
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# A GoogleTest executable registered with CTest.
#   murmel_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
function(murmel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    MURMEL_BUILD_DIR="${CMAKE_BINARY_DIR}" MURMEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MURMEL_BUNDLE_DIR="${MURMEL_BUNDLE_DIR}"
    PLUGIN_URI="${PLUGIN_URI}" PLUGIN_ID="${PLUGIN_ID}" ${MURMEL_VERSION_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # One label only: this CMake's test discovery splits a list of them.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
endfunction()
