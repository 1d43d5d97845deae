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

# The order of a fresh tree's first ctest run, which has no times of an earlier run: tests that hold
# a resource lock (those that share one run one after another) first, then the longer a test may
# take, the earlier. In the order the tests were added, the program's tests, which share the
# ports' lock, came last and ran one at a time while the other cores had nothing left to run.
# Called at the end of the test's folder, once its properties are set.
function(corv_test_cost name)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} RESOURCE_LOCK locks)
  set(cost 0)
  if(timeout)
    set(cost ${timeout})
  endif()
  if(locks)
    math(EXPR cost "${cost} + 1000")
  endif()
  set_tests_properties(${name} PROPERTIES COST ${cost})
endfunction()

function(corv_add_test name)
  cmake_parse_arguments(T "GUI;XVFB;QT;SHUFFLE;COMMA_LOCALE" "TIMEOUT;COMMA_LOCALE_CASES" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # moc only where a source, or the header of its name beside it, holds a Qt meta-object: an empty
  # mocs_compilation.cpp still costs a compile of the headers every test source is given (seconds,
  # 140 times a build).
  set(moc OFF)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(dir ${src} DIRECTORY)
    get_filename_component(base ${src} NAME_WLE)
    if(NOT EXISTS ${src})
      set(moc ON)
    endif()
    foreach(file ${src} ${dir}/${base}.h ${dir}/${base}_p.h)
      if(EXISTS ${file})
        file(STRINGS ${file} meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include +[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")
        if(meta)
          set(moc ON)
        endif()
      endif()
    endforeach()
  endforeach()
  corv_warnings(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ${moc} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests CORV_TEST ON)
  if(T_GUI OR T_XVFB)
    target_link_libraries(${name} PRIVATE corv_test_main_gui)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE corv_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE corv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/Platform/TestSupport/qt_printers.h)
  # The tests' own sources build about a third faster with -O1 and line tables only (a backtrace
  # still names functions and lines); the libraries under test keep the build type's flags. A
  # Debug tree gives them full debug information.
  target_compile_options(${name} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")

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
  cmake_language(EVAL CODE "cmake_language(DEFER CALL corv_test_cost [[${entry}]])")
endfunction()
