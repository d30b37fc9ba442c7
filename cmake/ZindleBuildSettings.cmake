# Build settings compiled into the application (one generated header).
set(ZINDLE_API_ROOT "http://127.0.0.1:10080" CACHE STRING "Origin under which every service hangs (empty: use the service host's ports)")
set(ZINDLE_SERVICE_HOST "127.0.0.1" CACHE STRING "Service host, used only without an API root")
set(ZINDLE_WEBSITE_ORIGIN "https://zindle.example" CACHE STRING "Website origin: download, legal and support pages, own links")
set(ZINDLE_SUPPORT_EMAIL "support@zindle.example" CACHE STRING "Support e-mail address shown to users")
set(ZINDLE_ROUTE_DOMAINS "" CACHE STRING "Candidate domains of the server-route failover, separated by ';' (empty: inactive)")
set(ZINDLE_ENVIRONMENT "test" CACHE STRING "Environment name; a change wipes per-account data at start")
option(ZINDLE_DEVELOPMENT_BUILD "Development build: the API root may be replaced at start by ZINDLE_API_ROOT in the environment" ON)
if(ZINDLE_DEVELOPMENT_BUILD)
  set(ZINDLE_DEVELOPMENT_BUILD_VALUE true)
else()
  set(ZINDLE_DEVELOPMENT_BUILD_VALUE false)
endif()
set(ZINDLE_VERSION "1.1.50")
set(ZINDLE_VERSION_LABEL "Z1.1.50")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/zindle/build_settings.h @ONLY)
add_library(zindle_settings INTERFACE)
target_include_directories(zindle_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Qt test executables: one per source folder, run by ctest offscreen.
function(zindle_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(env QT_QPA_PLATFORM=offscreen ZINDLE_BIN_DIR=${CMAKE_BINARY_DIR}/bin QTEST_DISABLE_STACK_DUMP=1
      ${ZINDLE_SANITIZER_TEST_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# A test executable made of every .cpp in a folder, with the shared main that runs
# each registered test class (see tests/common/test_main.h).
function(zindle_add_folder_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  zindle_add_test(${name} SOURCES ${sources} ${CMAKE_SOURCE_DIR}/tests/common/test_main.cpp LIBS Qt6::Widgets ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests)
  # One precompiled header per test executable: Qt Test and widgets everywhere, and
  # where the application's core is tested, coroutines and the JSON library.
  set(pch <QtTest/QTest> <QtCore/QObject> <QtCore/QString> <QtWidgets/QWidget>)
  if(name MATCHES "^tst_(core|ui|services|shell)$")
    list(APPEND pch <QCoroTask> <boost/json.hpp>)
  endif()
  target_precompile_headers(${name} PRIVATE ${pch})
  # Test files are compiled in batches too; their file-local helpers carry names of their
  # own (a batch is one unit). A file that cannot share a unit lists itself in the folder's
  # ZINDLE_TEST_UNITY_SKIP.
  if(ZINDLE_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZINDLE_UNITY_TEST_BATCH})
    foreach(skip IN LISTS ZINDLE_TEST_UNITY_SKIP)
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${skip} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/common/test_main.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
