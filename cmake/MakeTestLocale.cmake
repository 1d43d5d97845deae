# cmake -DOUTPUT=<folder>/nb_NO.UTF-8 -P MakeTestLocale.cmake
#
# Compiles the Norwegian Bokmål locale (a decimal comma, a narrow no-break space between groups)
# into OUTPUT, for programs run with LOCPATH=<folder>: the comma-decimal desktop of the
# COMMA_LOCALE test entries, without installing a locale on the machine. Fails, with what is
# missing, where localedef or the locale sources are not there (Debian package locales).
if(NOT OUTPUT)
  message(FATAL_ERROR "OUTPUT is not set")
endif()
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(FATAL_ERROR "localedef not found: install the Debian package locales")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
# localedef leaves a finished locale in place; a new one goes into a folder of its own first, so
# an entry started beside this one never reads half a locale.
set(part ${OUTPUT}.part)
file(REMOVE_RECURSE ${part})
execute_process(COMMAND ${LOCALEDEF} -i nb_NO -f UTF-8 ${part}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# 1: warnings only, the locale is written.
if(NOT (result EQUAL 0 OR result EQUAL 1) OR NOT EXISTS ${part}/LC_NUMERIC)
  message(FATAL_ERROR "localedef -i nb_NO -f UTF-8 failed (${result}): ${output}\n"
                      "the locale sources are in the Debian package locales")
endif()
file(REMOVE_RECURSE ${OUTPUT})
file(RENAME ${part} ${OUTPUT})
message(STATUS "comma-decimal locale in ${OUTPUT}")
