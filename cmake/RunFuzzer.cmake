# Runs a libFuzzer target the same way on every machine: first over its seeds alone (the
# regression run), then for RUNS inputs from a fixed libFuzzer seed (the exploration).
# -D FUZZER=<binary> -D WORK=<folder> -D RUNS=<n> -D ARTIFACTS=<folder> [-D SEEDS=<folder>]
# [-D MALLOC_MB=<n>]
# The seeds are the files of SEEDS and those the target writes itself into $CORV_FUZZ_SEED_DIR
# (also $ORLEX_FUZZ_SEED_DIR) when it starts. WORK is made anew. An input that fails is printed
# in hex and kept in ARTIFACTS, which no run empties.
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/written ${ARTIFACTS})
if(NOT MALLOC_MB)
  set(MALLOC_MB 64)
endif()
# The exploration's libFuzzer seed.
set(fuzz_seed 1)

# What the target meets besides its input is the same on every machine. Its environment and the
# folder of its run are its own (Platform/TestSupport/fuzz_environment.cpp, linked into every
# target: Qt's hash seed, locale, time zone, home and installation folders). The files the target
# inherits are closed (their numbers are compared, and libFuzzer learns from compares). The
# targets name their run's folder in /dev/shm after their process id: each run of the target is a
# process of a process namespace of its own, with a /dev/shm of its own, so the names are the same
# on every machine and beside another run of the same target. The lengths of the paths the target
# is given move what its memory holds, and so its exploration: in the namespace the target's
# folder, the artifacts and the seeds are mounted at paths of their own below /dev/shm, and the
# target runs in its work folder there. Where no such namespace can be made the target runs
# without one. libFuzzer's report of a slow input is left out (it allocates when an input happens
# to be slow, which moves what later allocations get): a slow input is a hang at the limit.
get_filename_component(fuzz_dir ${FUZZER} DIRECTORY)
get_filename_component(fuzz_name ${FUZZER} NAME)
get_filename_component(work_name ${WORK} NAME)
get_filename_component(work_dir ${WORK} DIRECTORY)
if(NOT work_dir STREQUAL fuzz_dir)
  message(FATAL_ERROR "WORK (${WORK}) must lie in the folder of FUZZER (${fuzz_dir})")
endif()
set(seeds_dir "")
if(SEEDS AND IS_DIRECTORY ${SEEDS})
  set(seeds_dir ${SEEDS})
endif()
# (The scripts hold no semicolon, which would cut the command's list.)
set(plain "umask 022
for fd in $(ls /proc/$$/fd)
do [ \"$fd\" -gt 2 ] && [ -e /proc/$$/fd/$fd ] && exec {fd}>&-
done")
set(isolated bash -c "${plain}\nexec \"$0\" \"$@\"")
find_program(unshare_program unshare)
if(unshare_program)
  set(namespace ${unshare_program} --pid --fork --mount-proc)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    list(APPEND namespace --map-root-user)
  endif()
  # The folders to mount come in the environment, which the target does not get.
  set(ENV{CORV_FUZZ_MOUNT_FOLDER} ${fuzz_dir})
  set(ENV{CORV_FUZZ_MOUNT_ARTIFACTS} ${ARTIFACTS})
  set(ENV{CORV_FUZZ_MOUNT_SEEDS} "${seeds_dir}")
  set(shm "mount -t tmpfs tmpfs /dev/shm || exit 125
mkdir /dev/shm/fuzz /dev/shm/artifacts /dev/shm/seeds || exit 125
mount --bind \"$CORV_FUZZ_MOUNT_FOLDER\" /dev/shm/fuzz || exit 125
mount --bind \"$CORV_FUZZ_MOUNT_ARTIFACTS\" /dev/shm/artifacts || exit 125
[ -z \"$CORV_FUZZ_MOUNT_SEEDS\" ] || mount --bind \"$CORV_FUZZ_MOUNT_SEEDS\" /dev/shm/seeds || exit 125
unset CORV_FUZZ_MOUNT_FOLDER CORV_FUZZ_MOUNT_ARTIFACTS CORV_FUZZ_MOUNT_SEEDS OLDPWD
cd /dev/shm/fuzz/${work_name} || exit 125")
  # The host name is "localhost" too where the system may change it: a gui.ini whose SendIP is
  # NOT_SET takes the first IPv4 address of the host's name.
  set(named "hostname localhost || exit 125")
  # Probe first: a refused namespace must not be taken for the target's failure.
  foreach(variant uts plain)
    if(variant STREQUAL "uts")
      set(command ${namespace} --uts bash -c "${shm}\n${named}\n${plain}\n\"$0\" \"$@\"")
    else()
      set(command ${namespace} bash -c "${shm}\n${plain}\n\"$0\" \"$@\"")
    endif()
    execute_process(COMMAND ${command} true RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
    if(probe EQUAL 0)
      set(isolated ${command})
      break()
    endif()
  endforeach()
endif()
if(NOT isolated MATCHES "--pid")
  unset(ENV{CORV_FUZZ_MOUNT_FOLDER})
  unset(ENV{CORV_FUZZ_MOUNT_ARTIFACTS})
  unset(ENV{CORV_FUZZ_MOUNT_SEEDS})
  message("No process namespace can be made here: the exploration may differ from another machine's.")
elseif(NOT isolated MATCHES "--uts")
  message("The host name cannot be set here: the exploration may differ from another machine's.")
endif()

# The paths as the target sees them.
if(isolated MATCHES "--pid")
  set(in_fuzz_dir /dev/shm/fuzz)
  set(in_artifacts /dev/shm/artifacts)
  set(in_seeds_dir /dev/shm/seeds)
else()
  set(in_fuzz_dir ${fuzz_dir})
  set(in_artifacts ${ARTIFACTS})
  set(in_seeds_dir ${seeds_dir})
endif()
set(in_fuzzer ${in_fuzz_dir}/${fuzz_name})
set(in_work ${in_fuzz_dir}/${work_name})
# An input that takes over a minute is a hang. The limit is far from the slowest seed's time (a
# 600-character name that PROJ looks up in its database: 2.5 s of CPU, 15 s on a loaded machine).
set(hang_seconds 60)
set(limits -malloc_limit_mb=${MALLOC_MB} -rss_limit_mb=2048 -timeout=${hang_seconds} -report_slow_units=${hang_seconds}
           -artifact_prefix=${in_artifacts}/)

# The folders a developer's shell names for the program and its tools (the installation's root
# and data folder, home, settings, caches, temporary and runtime files) point into a folder of
# the entry that holds an installation's files; whatever the target does, it leaves that folder
# as it was.
set(caller ${WORK}/caller)
set(in_caller ${in_work}/caller)
set(installed_ini "[RUNTIME]\r\nActiveSounder=AB770_7\r\nCorvMcastGrpActive=225.1.13.1\r\n")
file(WRITE "${caller}/root/c/ProgramData/Tavrin Nautic/tqel/gui.ini" "${installed_ini}")
file(WRITE "${caller}/programdata/Tavrin Nautic/tqel/gui.ini" "${installed_ini}")
file(WRITE "${caller}/config/QtProject.conf" "")
file(MAKE_DIRECTORY ${caller}/home ${caller}/data ${caller}/cache ${caller}/tmp ${caller}/runtime)
foreach(pair "CORV_WINROOT|root" "ProgramData|programdata" "HOME|home" "XDG_CONFIG_HOME|config" "XDG_DATA_HOME|data"
             "XDG_CACHE_HOME|cache" "TMPDIR|tmp" "XDG_RUNTIME_DIR|runtime")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 variable)
  list(GET pair 1 folder)
  set(ENV{${variable}} ${in_caller}/${folder})
endforeach()
# Each folder and file of the caller's folder, a file with a hash of its content.
function(caller_state out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${caller} ${caller}/*)
  list(SORT entries)
  set(state)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${caller}/${entry})
      list(APPEND state "${entry}/")
    else()
      file(SHA256 ${caller}/${entry} hash)
      list(APPEND state "${entry} ${hash}")
    endif()
  endforeach()
  set(${out} "${state}" PARENT_SCOPE)
endfunction()
caller_state(caller_before)

# A path the target named, as this script finds it.
function(outside_path in out)
  set(path "${in}")
  foreach(pair "${in_artifacts}|${ARTIFACTS}" "${in_fuzz_dir}|${fuzz_dir}" "${in_seeds_dir}|${seeds_dir}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(LENGTH "${from}" length)
    if(length GREATER 0)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL from)
        string(SUBSTRING "${path}" ${length} -1 tail)
        set(path "${to}${tail}")
        break()
      endif()
    endif()
  endforeach()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Prints an input in hex (the log keeps it when the build folder is gone), with its path.
function(print_input f)
  file(SIZE ${f} size)
  # The log stays readable: 16 kB at most of one input.
  file(READ ${f} hex LIMIT 16384 HEX)
  string(REGEX REPLACE "(................................................................)" "\\1\n" hex "${hex}")
  set(cut "")
  if(size GREATER 16384)
    set(cut " (its first 16384 bytes)")
  endif()
  message("The failing input, ${size} bytes${cut}, is ${f}:\n${hex}")
endfunction()

# Fails the entry with each input libFuzzer wrote (its 'output' names them), after 'kept' when
# given; 'advice' ends the message.
function(fail_with_inputs what result output kept advice)
  set(inputs ${kept})
  string(REGEX MATCHALL "Test unit written to [^\n]+" written "${output}")
  foreach(line IN LISTS written)
    string(REPLACE "Test unit written to " "" f "${line}")
    outside_path("${f}" f)
    list(APPEND inputs ${f})
  endforeach()
  if(NOT inputs)
    message("libFuzzer wrote no input.")
  endif()
  foreach(f IN LISTS inputs)
    print_input(${f})
  endforeach()
  message(FATAL_ERROR "The ${what} failed (${result}); its inputs stay in ${ARTIFACTS}.${advice}")
endfunction()

# The seeds the target writes: a run over no input leaves them in the folder.
set(ENV{CORV_FUZZ_SEED_DIR} ${in_work}/written)
set(ENV{ORLEX_FUZZ_SEED_DIR} ${in_work}/written)
execute_process(COMMAND ${isolated} ${in_fuzzer} -runs=0 -seed=${fuzz_seed} ${limits}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message("${output}")
  fail_with_inputs("start of the target" "${result}" "${output}" "" "")
endif()
unset(ENV{CORV_FUZZ_SEED_DIR})
unset(ENV{ORLEX_FUZZ_SEED_DIR})

# Every seed, in the order of their names: those of the tree, then those the target wrote.
set(seeds)
if(seeds_dir)
  file(GLOB tree_seeds LIST_DIRECTORIES false RELATIVE ${seeds_dir} ${seeds_dir}/*)
  list(SORT tree_seeds)
  list(TRANSFORM tree_seeds PREPEND ${in_seeds_dir}/)
  list(APPEND seeds ${tree_seeds})
endif()
file(GLOB written_seeds LIST_DIRECTORIES false RELATIVE ${WORK}/written ${WORK}/written/*)
list(SORT written_seeds)
list(TRANSFORM written_seeds PREPEND ${in_work}/written/)
list(APPEND seeds ${written_seeds})
list(LENGTH seeds seed_count)
list(LENGTH written_seeds written_count)

if(seed_count GREATER 0)
  message("The regression run: ${seed_count} seeds, ${written_count} of them written by the target.")
  execute_process(COMMAND ${isolated} ${in_fuzzer} ${limits} ${seeds}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # libFuzzer writes no artifact for a seed: the seed it named last is kept instead.
    set(kept "")
    if(output MATCHES ".*\nRunning: ([^\n]+)")
      outside_path("${CMAKE_MATCH_1}" failed_seed)
      message("The seed that failed: ${failed_seed}")
      get_filename_component(seed_name "${failed_seed}" NAME)
      set(kept ${ARTIFACTS}/seed-${seed_name})
      configure_file(${failed_seed} ${kept} COPYONLY)
    endif()
    fail_with_inputs("regression run" "${result}" "${output}" "${kept}" "")
  endif()
endif()

# libFuzzer reads the seeds in the order given (a folder's order is the file system's).
set(seed_inputs)
if(seed_count GREATER 0)
  string(FIND "${seeds}" "," comma)
  if(NOT comma EQUAL -1)
    message(FATAL_ERROR "A seed's path holds a comma, which libFuzzer's list of seeds cannot: ${seeds}")
  endif()
  string(REPLACE ";" "," seed_list "${seeds}")
  file(WRITE ${WORK}/seeds.txt "${seed_list}")
  set(seed_inputs -seed_inputs=@${in_work}/seeds.txt)
endif()
message("The exploration: ${RUNS} inputs from libFuzzer's seed ${fuzz_seed}.")
# libFuzzer's line for each input it replaced by a smaller one (hundreds a run) stays out of the log
# unless CORV_FUZZ_VERBOSE is set, as the targets' own messages do.
set(quiet "")
if(NOT DEFINED ENV{CORV_FUZZ_VERBOSE})
  set(quiet bash -c "set -o pipefail\n\"$0\" \"$@\" 2>&1 | { grep --line-buffered -v '^#[0-9]*[[:space:]]REDUCE ' \ntrue\n}")
endif()
execute_process(COMMAND ${isolated} ${quiet} ${in_fuzzer} -seed=${fuzz_seed} -runs=${RUNS} -reload=0 -print_final_stats=1 ${limits}
                        ${seed_inputs}
                OUTPUT_VARIABLE output ERROR_VARIABLE output ECHO_OUTPUT_VARIABLE ECHO_ERROR_VARIABLE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail_with_inputs("exploration" "${result}" "${output}" ""
                   " Once its fault is mended, the input joins the target's seeds (SEEDS of its corv_add_fuzzer).")
endif()
caller_state(caller_after)
if(NOT caller_after STREQUAL caller_before)
  set(gone ${caller_before})
  set(added ${caller_after})
  if(caller_after)
    list(REMOVE_ITEM gone ${caller_after})
  endif()
  if(caller_before)
    list(REMOVE_ITEM added ${caller_before})
  endif()
  list(JOIN gone "\n  " gone)
  list(JOIN added "\n  " added)
  message(FATAL_ERROR "The target changed the folders its caller named (CORV_WINROOT, ProgramData, HOME, XDG_*, "
                      "TMPDIR: ${caller}).\nGone or changed:\n  ${gone}\nNew or changed:\n  ${added}")
endif()
