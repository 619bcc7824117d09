# Helpers shared by every CMakeLists of the tree.
include(GoogleTest)

# Adds DIR when it holds a CMakeLists.txt, then looks into each child folder
# the same way (a child that DIR's own CMakeLists already added is left to it).
# A new module, library or test folder needs no edit outside its own folder.
function(tillant_add_subdirectories dir)
  set(added)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    get_property(added DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY SUBDIRECTORIES)
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    set(path ${CMAKE_SOURCE_DIR}/${dir}/${child})
    if(IS_DIRECTORY ${path} AND NOT path IN_LIST added)
      tillant_add_subdirectories(${dir}/${child})
    endif()
  endforeach()
endfunction()

# tillant_add_test(NAME SOURCES a.cpp ... LIBS x y ... [QT] [RESOURCE_LOCK name])
# One GoogleTest program; every test case becomes its own ctest entry, found
# when ctest runs it (not at build time), and the program also runs whole
# once as NAME.whole: a test that leaves the process, a loaded library or a
# global behind for the next one shows only there. The program knows the source and
# build folders as TILLANT_SOURCE_DIR and TILLANT_BIN_DIR. QT programs run on
# the offscreen platform unless QT_QPA_PLATFORM says otherwise. Programs that
# share a server's state (the FTP root, the central database) name the server
# as RESOURCE_LOCK, and ctest never runs two of their tests at once.
function(tillant_add_test name)
  cmake_parse_arguments(T "QT" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_QT)
    list(APPEND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/qt_offscreen.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(TILLANT_SANITIZE)
    # The launcher tells a crash of the leak checker's own tracer at exit from
    # a failing program (scripts/test-launcher).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/test-launcher)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE TILLANT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              TILLANT_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # NO_PRETTY_VALUES: a parameterised test is named by its generator (or
  # index), never by a byte dump of its parameter.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300 ${lock})
  if(TILLANT_SANITIZE)
    add_test(NAME ${name}.whole COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-launcher $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name}.whole COMMAND ${name})
  endif()
  set_tests_properties(${name}.whole PROPERTIES TIMEOUT 600 ${lock})
endfunction()

# tillant_platform_library(NAME SOURCES ... [LIBS ...]): one module of
# platform/, built as the static library platform_NAME. tillant_lib links every
# module registered this way.
function(tillant_platform_library name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(platform_${name} STATIC ${P_SOURCES})
  target_link_libraries(platform_${name} PUBLIC ${P_LIBS})
  set_property(GLOBAL APPEND PROPERTY TILLANT_PLATFORM_LIBS platform_${name})
endfunction()
