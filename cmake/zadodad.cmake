# Shared CMake helpers.

# Adds every direct sub-folder of DIR that has a CMakeLists.txt, in name order.
function(zadodad_add_subdirectories dir)
  if(NOT IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    return()
  endif()
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# zadodad_test(NAME n LABELS l... SOURCES s... LIBS t... [ENVIRONMENT k=v...] [TIMEOUT s]
#              [RESOURCE_LOCK name...])
# Builds one GoogleTest binary and registers each of its cases with ctest under
# the given labels.
function(zadodad_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # gtest_discover_tests flattens its PROPERTIES list, which breaks several
  # labels or environment entries. Instead, a small script that ctest reads
  # after the discovered cases sets the properties on all of them.
  set(props_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
  set(props "LABELS [==[${T_LABELS}]==] TIMEOUT ${T_TIMEOUT}")
  if(T_ENVIRONMENT)
    string(APPEND props " ENVIRONMENT [==[${T_ENVIRONMENT}]==]")
  endif()
  if(T_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${T_RESOURCE_LOCK}]==]")
  endif()
  file(WRITE "${props_script}"
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ${props})\nendif()\n")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitised test binary's cases can take seconds on a busy
    # two-core machine; a time-out there fails the whole binary.
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${T_NAME}."
    TEST_LIST ${T_NAME}_TESTS)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_script}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake)
