# corv_add_fuzzer(name SOURCES ... [INCLUDES ...] [DEFINES ...] [QT Core Network ...]
#                 [LINK ...] [AUTOGEN_OF target] [DEPENDS ...] [RUNS n] [SEEDS dir] [MALLOC_MB n])
#
# MALLOC_MB is libFuzzer's limit for one allocation (default 64).
#
# A libFuzzer target built with clang++ (address and undefined-behaviour checks) into
# ${CMAKE_BINARY_DIR}/fuzz, and a ctest entry "<name>" (label "fuzz", cmake/RunFuzzer.cmake) that
# runs it over its seeds (the files of SEEDS and those the target writes into
# $CORV_FUZZ_SEED_DIR), then for RUNS inputs (default 10000) from a fixed libFuzzer seed, so that
# a run is the same on every machine. Every target links Platform/TestSupport/fuzz_environment.cpp
# (an environment and a folder of its run, whoever runs it) and, with Qt, fuzz_messages.cpp (Qt's
# messages dropped unless CORV_FUZZ_VERBOSE is set). Inputs that failed stay in
# ${CMAKE_BINARY_DIR}/fuzz-artifacts/<name>; one that shows a fault joins SEEDS once it is mended.
# The main build uses g++, so every source the target needs is compiled here again by clang++:
#   SOURCES     the fuzz entry point and the sources under test
#   INCLUDES    include folders; DEFINES preprocessor definitions (NAME or NAME=VALUE)
#   QT          Qt 5 modules whose headers and libraries the sources use
#   LINK        further linker arguments (-lproj, a library file)
#   AUTOGEN_OF  a target of the main build whose moc output is compiled in (Q_OBJECT classes)
#   DEPENDS     files or targets to build first (generated headers)
# Each source is compiled on its own through the build's compiler launcher (ccache), into
# ${CMAKE_BINARY_DIR}/fuzz/obj; a source that several targets compile with the same flags is
# compiled once and linked into each. Skipped cleanly when clang++ is missing.
find_program(CORV_CLANGXX NAMES clang++ clang++-14)
set(CORV_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
# The links are not cached; lld makes them about three times faster where it is installed.
find_program(CORV_FUZZ_LLD NAMES ld.lld ld.lld-14)
set(CORV_FUZZ_LINKER)
if(CORV_FUZZ_LLD)
  set(CORV_FUZZ_LINKER -fuse-ld=lld)
endif()
file(MAKE_DIRECTORY ${CORV_FUZZ_DIR}/obj)
# A run is the same on every machine only if no compare libFuzzer learns from holds an address
# and no coverage depends on one: the checks of the dynamic type (they compare a hash of the
# vtable's address) and of pointer overflow (they compare the pointer) are left out, and so is
# the stack depth as coverage (the stack starts at a random address, and frames aligned to 32
# bytes make the depth depend on it).
# Qt's headers are compiled as the program's build compiles them, without their assertions
# (QT_NO_DEBUG): one compares a raw array's distance from its header, the distance between two
# allocations, and which memory the allocator hands out follows everything the process allocated
# before (its arguments, its environment, libFuzzer's report of a slow input).
set(CORV_FUZZ_FLAGS -std=c++17 -O1 -g -fsanitize=address,undefined -fno-sanitize=vptr,pointer-overflow
                    -fno-sanitize-recover=undefined -w -DQT_NO_DEBUG)
set(CORV_FUZZ_INSTRUMENTED ${CORV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link -fno-sanitize-coverage=stack-depth)
# The support objects every target links: plain code around the code under test.
set(CORV_FUZZ_SUPPORT_FLAGS -std=c++17 -O1 -g -w -DQT_NO_DEBUG)
set(CORV_FUZZ_QT_SUPPORT_FLAGS ${CORV_FUZZ_SUPPORT_FLAGS} -fPIC
    "-I$<JOIN:$<TARGET_PROPERTY:Qt5::Core,INTERFACE_INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>")
# The targets, a line each: name, binary, seeds folder, allocation limit (scripts/fuzz.sh reads it).
set(CORV_FUZZ_LIST ${CORV_FUZZ_DIR}/targets.tsv)
file(WRITE ${CORV_FUZZ_LIST} "")

# The object of one source compiled with 'flags' (the whole command line) into 'out_var'; the rule is
# made on the first request and 'owner' (a target) builds it; later requests from other targets wait
# for that owner.
function(corv_fuzz_object out_var src flags deps owner)
  string(MD5 key "${src};${flags}")
  string(SUBSTRING ${key} 0 12 key)
  get_filename_component(base ${src} NAME_WE)
  set(object ${CORV_FUZZ_DIR}/obj/${base}-${key}.o)
  get_property(first_owner GLOBAL PROPERTY CORV_FUZZ_OBJECT_${key})
  if(NOT first_owner)
    set_property(GLOBAL PROPERTY CORV_FUZZ_OBJECT_${key} ${owner})
    file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${object})
    cmake_policy(PUSH)
    cmake_policy(SET CMP0116 NEW)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CORV_CLANGXX} ${flags} -MD -MF ${object}.d -c ${src} -o ${object}
      DEPENDS ${src} ${deps}
      DEPFILE ${object}.d
      COMMENT "Building the fuzzing object ${shown}"
      COMMAND_EXPAND_LISTS
      VERBATIM)
    cmake_policy(POP)
  elseif(NOT first_owner STREQUAL owner)
    set_property(GLOBAL APPEND PROPERTY CORV_FUZZ_WAITS_${owner} ${first_owner})
  endif()
  set(${out_var} ${object} PARENT_SCOPE)
endfunction()

function(corv_add_fuzzer name)
  cmake_parse_arguments(F "" "AUTOGEN_OF;RUNS;SECONDS;SEEDS;MALLOC_MB"
                        "SOURCES;INCLUDES;DEFINES;QT;LINK;DEPENDS" ${ARGN})
  if(DEFINED F_SECONDS)
    message(FATAL_ERROR "corv_add_fuzzer(${name}): a fuzz entry runs a number of inputs (RUNS), not a time (SECONDS)")
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 10000)
  endif()
  if(NOT CORV_CLANGXX)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "clang++ not found: fuzzing skipped")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "fuzzing skipped" LABELS fuzz)
    return()
  endif()

  set(binary ${CORV_FUZZ_DIR}/${name})
  set(sources)
  foreach(src IN LISTS F_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()
  set(flags)
  foreach(dir IN LISTS F_INCLUDES)
    get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${abs})
  endforeach()
  foreach(def IN LISTS F_DEFINES)
    list(APPEND flags -D${def})
  endforeach()
  set(libs)
  set(deps ${F_DEPENDS})
  foreach(module IN LISTS F_QT)
    list(APPEND flags "-I$<JOIN:$<TARGET_PROPERTY:Qt5::${module},INTERFACE_INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>")
    list(APPEND libs $<TARGET_FILE:Qt5::${module}>)
  endforeach()
  if(F_QT)
    list(APPEND flags -fPIC)
  endif()
  if(F_AUTOGEN_OF)
    get_target_property(autogen_bin ${F_AUTOGEN_OF} BINARY_DIR)
    set(autogen ${autogen_bin}/${F_AUTOGEN_OF}_autogen)
    list(APPEND sources ${autogen}/mocs_compilation.cpp)
    list(APPEND flags -I${autogen}/include)
    list(APPEND deps ${F_AUTOGEN_OF})
  endif()

  set(objects)
  foreach(src IN LISTS sources)
    corv_fuzz_object(object ${src} "${CORV_FUZZ_INSTRUMENTED};${flags}" "${deps}" ${name}_build)
    list(APPEND objects ${object})
  endforeach()
  corv_fuzz_object(object ${CMAKE_SOURCE_DIR}/Platform/TestSupport/fuzz_environment.cpp "${CORV_FUZZ_SUPPORT_FLAGS}" ""
                   ${name}_build)
  list(APPEND objects ${object})
  if(F_QT)
    corv_fuzz_object(object ${CMAKE_SOURCE_DIR}/Platform/TestSupport/fuzz_messages.cpp "${CORV_FUZZ_QT_SUPPORT_FLAGS}" ""
                     ${name}_build)
    list(APPEND objects ${object})
  endif()
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${CORV_CLANGXX} ${CORV_FUZZ_LINKER} -fsanitize=fuzzer,address,undefined ${objects} ${libs} ${F_LINK} -lpthread -o ${binary}
    DEPENDS ${objects} ${deps}
    COMMENT "Linking the fuzz target ${name}"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${binary})
  get_property(waits GLOBAL PROPERTY CORV_FUZZ_WAITS_${name}_build)
  if(waits)
    list(REMOVE_DUPLICATES waits)
    add_dependencies(${name}_build ${waits})
  endif()

  set(seed_arg)
  set(seeds "")
  if(F_SEEDS)
    get_filename_component(seeds ${F_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(seed_arg -DSEEDS=${seeds})
  endif()
  if(NOT F_MALLOC_MB)
    set(F_MALLOC_MB 64)
  endif()
  # In a network namespace of its own, as every test: replies in the fuzzed bytes go to fixed local
  # ports.
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/run_in_netns.sh
            ${CMAKE_COMMAND} -DFUZZER=${binary} -DWORK=${CORV_FUZZ_DIR}/${name}.run
            -DARTIFACTS=${CMAKE_BINARY_DIR}/fuzz-artifacts/${name} -DRUNS=${F_RUNS} -DMALLOC_MB=${F_MALLOC_MB}
            ${seed_arg} -P ${CMAKE_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL corv_test_cost [[${name}]])")
  file(APPEND ${CORV_FUZZ_LIST} "${name}\t${binary}\t${seeds}\t${F_MALLOC_MB}\n")
endfunction()
