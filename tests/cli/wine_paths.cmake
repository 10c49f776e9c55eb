# quenby.exe under Wine with names outside the ANSI code page (the test prefix is Japanese, code
# page 932: Hangul and emoji have no place in it), a path over 260 characters, and its standard
# streams through real pipes: `quenby - < pipe > pipe` and `quenby -c` must give the bytes of the
# ordinary conversion.
file(REMOVE_RECURSE ${QUENBY_WORK})
set(deep ${QUENBY_WORK})
foreach(i RANGE 1 4)
  string(REPEAT "폴더" 30 part)  # 60 characters a folder
  set(deep "${deep}/${part}${i}")
endforeach()
file(MAKE_DIRECTORY "${deep}")
file(COPY_FILE ${QUENBY_SAMPLES}/voices.nwk "${deep}/한글😀.nwk")
file(COPY_FILE ${QUENBY_SAMPLES}/voice_mono16_level5.nwa "${deep}/목소리.nwa")
file(COPY_FILE ${QUENBY_SAMPLES}/effects.ovk "${QUENBY_WORK}/효과.ovk")

function(quenby)
  cmake_parse_arguments(q "" "EXPECT" "ARGS" ${ARGN})
  if(NOT DEFINED q_EXPECT)
    set(q_EXPECT 0)
  endif()
  execute_process(COMMAND ${QUENBY_EMULATOR} ${QUENBY_EXE} ${q_ARGS}
    WORKING_DIRECTORY ${QUENBY_WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL q_EXPECT)
    message(FATAL_ERROR "quenby.exe ${q_ARGS}: exit ${rc}, ${q_EXPECT} expected\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The folder relative to the working folder, in Windows spelling: over 260 characters with the
# file names, and over 260 again as a full path.
file(RELATIVE_PATH rel ${QUENBY_WORK} "${deep}")
string(REPLACE "/" "\\" rel "${rel}")
string(LENGTH "${rel}\\목소리.nwa" length)
if(length LESS_EQUAL 260)
  message(FATAL_ERROR "the test path is only ${length} characters long")
endif()

quenby(ARGS -o "출력" "${rel}\\한글😀.nwk" "${rel}\\목소리.nwa" "효과.ovk")
foreach(file 한글😀/한글😀_000.wav 한글😀/한글😀_002.wav 목소리.wav 효과/효과_002.ogg)
  if(NOT EXISTS "${QUENBY_WORK}/출력/${file}")
    message(FATAL_ERROR "missing output 출력/${file}")
  endif()
endforeach()
# Beside the inputs, deep down: the outputs' paths are longer still.
quenby(ARGS "${rel}\\목소리.nwa" "${rel}\\한글😀.nwk")
if(NOT EXISTS "${deep}/한글😀/한글😀_001.wav")
  message(FATAL_ERROR "missing output beside the input in the long folder")
endif()

# The names come back in UTF-8, in the messages as in the JSON.
quenby(ARGS info --json "${rel}\\목소리.nwa" "효과.ovk")
if(NOT out MATCHES "\"input\":\"[^\"]*목소리.nwa\",\"kind\":\"nwa\"" OR NOT out MATCHES "효과.ovk")
  message(FATAL_ERROR "info --json does not name the inputs in UTF-8:\n${out}")
endif()
quenby(ARGS test "${rel}\\한글😀.nwk" "없음.nwa" EXPECT 1)
if(NOT err MATCHES "없음.nwa")
  message(FATAL_ERROR "test does not name the missing input in UTF-8:\n${err}")
endif()

# Windows paths are shown as they are: there the backslash is the folder separator, not a
# character to escape. A missing input named by its full path, an output named by -v.
string(REPLACE "/" "\\" full "Z:${QUENBY_WORK}\\없음\\x.nwa")
quenby(ARGS -v -o "출력\\아래" "${full}" "${rel}\\목소리.nwa" EXPECT 1)
foreach(shown "quenby: ${full}: " "출력\\아래\\목소리.wav")
  string(FIND "${err}" "${shown}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the messages do not show ${shown} as it is:\n${err}")
  endif()
endforeach()
string(FIND "${err}" "\\\\" doubled)
if(NOT doubled EQUAL -1)
  message(FATAL_ERROR "a backslash is shown doubled:\n${err}")
endif()

# Standard streams through pipes, in binary: the bytes of the ordinary conversion.
execute_process(COMMAND ${CMAKE_COMMAND} -E cat "${deep}/목소리.nwa"
  COMMAND ${QUENBY_EMULATOR} ${QUENBY_EXE} -
  OUTPUT_FILE ${QUENBY_WORK}/piped.wav RESULTS_VARIABLE rcs WORKING_DIRECTORY ${QUENBY_WORK})
execute_process(COMMAND ${QUENBY_EMULATOR} ${QUENBY_EXE} -c "${rel}\\목소리.nwa"
  OUTPUT_FILE ${QUENBY_WORK}/stdout.wav RESULT_VARIABLE rc WORKING_DIRECTORY ${QUENBY_WORK})
foreach(made piped.wav stdout.wav)
  file(SHA256 ${QUENBY_WORK}/${made} got)
  file(SHA256 "${QUENBY_WORK}/출력/목소리.wav" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${made} differs from the converted file (${rcs} ${rc})")
  endif()
endforeach()
message(STATUS "quenby.exe: Hangul and emoji names, paths of ${length} characters, Windows paths shown as they are, pipes: ok")
