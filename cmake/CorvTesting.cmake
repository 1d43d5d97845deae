# corv_add_test(name SOURCES ... [LIBS ...] [GUI] [XVFB] [QT] [SHUFFLE] [TIMEOUT s] [LABELS ...])
#
# One GoogleTest executable, one ctest entry.
#   QT    the test main makes a QCoreApplication (the default makes none)
#   GUI   the test main makes a QApplication, run with QT_QPA_PLATFORM=offscreen
#   XVFB  like GUI, but on the xcb platform under an X server of its own (embedding, screenshots)
#   SHUFFLE  the cases run in an order drawn anew each run (GTEST_SHUFFLE); the output names the
#         seed ("Randomizing tests' orders with a seed of N"): rerun with --gtest_random_seed=N
#   COMMA_LOCALE  a second entry, <name>_comma_locale, runs the program again on a desktop whose
#         numbers have a decimal comma (LANG and LC_ALL nb_NO.UTF-8, compiled into the build tree
#         by the entry comma_locale_setup): what is read and written must not change with it
#   COMMA_LOCALE_CASES filter  the same, with only the cases of the gtest filter
# Every test gets its own CORV_WINROOT and DREMM_PIPE_DIR below the build tree, so tests can run
# side by side without meeting each other's files, and runs in a network namespace of its own
# (cmake/run_in_netns.sh), so the installation's fixed ports it binds are free beside a running
# program.
# What a test main returns when the run skipped a test and failed none: ctest lists it as skipped.
# (A skip expression on gtest's "[  SKIPPED ]" would also hide a failed test of the same run.)
set(CORV_TEST_SKIPPED_CODE 77)

# The comma-decimal locale of the COMMA_LOCALE entries, made once per run (a fixture): no
# installed locale is needed, and a machine without localedef or the locale sources fails the
# entry instead of skipping it (Debian package locales).
set(CORV_TEST_LOCALES ${CMAKE_BINARY_DIR}/test-locales)
add_test(NAME comma_locale_setup
         COMMAND ${CMAKE_COMMAND} -DOUTPUT=${CORV_TEST_LOCALES}/nb_NO.UTF-8 -P ${CMAKE_SOURCE_DIR}/cmake/MakeTestLocale.cmake)
set_tests_properties(comma_locale_setup PROPERTIES FIXTURES_SETUP comma_locale TIMEOUT 120)

function(corv_add_test name)
  cmake_parse_arguments(T "GUI;XVFB;QT;SHUFFLE;COMMA_LOCALE" "TIMEOUT;COMMA_LOCALE_CASES" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  corv_warnings(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests CORV_TEST ON)
  if(T_GUI OR T_XVFB)
    target_link_libraries(${name} PRIVATE corv_test_main_gui)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE corv_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE corv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/Platform/TestSupport/qt_printers.h)

  corv_register_test(${name} ${name} "${T_ENVIRONMENT}")
  if(T_COMMA_LOCALE OR T_COMMA_LOCALE_CASES)
    set(comma_env ${T_ENVIRONMENT} "LANG=nb_NO.UTF-8" "LC_ALL=nb_NO.UTF-8" "LOCPATH=${CORV_TEST_LOCALES}")
    if(T_COMMA_LOCALE_CASES)
      list(APPEND comma_env "GTEST_FILTER=${T_COMMA_LOCALE_CASES}")
    endif()
    corv_register_test(${name}_comma_locale ${name} "${comma_env}")
    set_tests_properties(${name}_comma_locale PROPERTIES FIXTURES_REQUIRED comma_locale)
  endif()
endfunction()

# One ctest entry of the test program "target" (corv_add_test's arguments T_* are in scope).
function(corv_register_test entry target extra_env)
  set(corv_netns ${CMAKE_SOURCE_DIR}/cmake/run_in_netns.sh)
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${entry})
  set(env
    "CORV_WINROOT=${scratch}/root"
    "DREMM_PIPE_DIR=${scratch}/pipes"
    "CORV_TEST_SCRATCH=${scratch}"
    "CORV_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "CORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    # Settings, web-engine profiles and caches of the test, not of the user's running program.
    "XDG_CONFIG_HOME=${scratch}/config"
    "XDG_DATA_HOME=${scratch}/data"
    "XDG_CACHE_HOME=${scratch}/cache"
    ${extra_env})
  list(APPEND env ${CORV_SANITIZE_ENV})
  if(T_SHUFFLE)
    list(APPEND env "GTEST_SHUFFLE=1")
  endif()
  if(T_XVFB)
    find_program(CORV_XVFB Xvfb REQUIRED)
    if(CORV_SANITIZE)
      # Mesa unloads its software driver before the leak check, so the driver's own leaks lose
      # their module name and escape cmake/lsan.supp; kept loaded, they stay reachable.
      find_file(CORV_MESA_SWRAST swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib/dri NO_DEFAULT_PATH)
      if(CORV_MESA_SWRAST)
        list(APPEND env "LD_PRELOAD=${CORV_MESA_SWRAST}")
      endif()
    endif()
    add_test(NAME ${entry} COMMAND ${corv_netns} ${CMAKE_SOURCE_DIR}/cmake/run_under_xvfb.sh 1600x1000x24 $<TARGET_FILE:${target}>)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${entry} COMMAND ${corv_netns} $<TARGET_FILE:${target}>)
    if(T_GUI)
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
                                           SKIP_RETURN_CODE ${CORV_TEST_SKIPPED_CODE})
endfunction()
