# Small helpers shared by the folders' CMakeLists.

# kestra_core_library(NAME [DEPS lib...] [LIBS extra...])
# A static library of one core/ folder: every .cpp in it, Qt Core only.
function(kestra_core_library name)
  cmake_parse_arguments(K "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(kestra_${name} STATIC ${srcs})
  target_include_directories(kestra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/core)
  set(deps)
  foreach(d ${K_DEPS})
    list(APPEND deps kestra_${d})
  endforeach()
  target_link_libraries(kestra_${name} PUBLIC Qt6::Core Threads::Threads ${deps} ${K_LIBS})
endfunction()

# kestra_ui_library(NAME [DEPS lib...] [LIBS extra...]): the same for one ui/ folder.
function(kestra_ui_library name)
  cmake_parse_arguments(K "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(kestra_ui_${name} STATIC ${srcs})
  target_include_directories(kestra_ui_${name} PUBLIC ${PROJECT_SOURCE_DIR}/ui ${PROJECT_SOURCE_DIR}/core)
  set(deps)
  foreach(d ${K_DEPS})
    list(APPEND deps kestra_${d})
  endforeach()
  target_link_libraries(kestra_ui_${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${deps} ${K_LIBS})
endfunction()

# kestra_test(NAME LABEL core|ui|integration SOURCES ... LIBS ... [ENVIRONMENT VAR=VALUE...])
# One GoogleTest binary; ctest runs each of its tests on its own.
function(kestra_test name)
  cmake_parse_arguments(K "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT K_LABEL)
    set(K_LABEL core)
  endif()
  if(NOT K_TIMEOUT)
    set(K_TIMEOUT 120)
  endif()
  add_executable(${name} ${K_SOURCES})
  if(K_LABEL STREQUAL "ui")
    target_link_libraries(${name} PRIVATE kestra_testsupport_ui)
  else()
    target_link_libraries(${name} PRIVATE kestra_testsupport)
  endif()
  target_link_libraries(${name} PRIVATE ${K_LIBS})
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${K_LABEL} TIMEOUT ${K_TIMEOUT} ENVIRONMENT "${K_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 30)
endfunction()

# kestra_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target (KESTRA_FUZZ builds only).
function(kestra_fuzzer name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
endfunction()
