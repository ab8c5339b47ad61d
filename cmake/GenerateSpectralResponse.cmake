# cmake -DINPUT=<CIE1931-2deg-XYZ.cmf> -DOUTPUT=<header> -P GenerateSpectralResponse.cmake
#
# Reads a colour-matching-function file in the colord CMF format (a header with SPECTRAL_START_NM,
# SPECTRAL_END_NM and SPECTRAL_BANDS, then three data rows: x-bar, y-bar and z-bar) and writes the
# rows for 360 to 830 nm in 5 nm steps as a C++ table of 95 triples.
cmake_minimum_required(VERSION 3.25)

set(FIRST_NM 360)
set(LAST_NM 830)
set(STEP_NM 5)
# Values the table must start and end with (x-bar, y-bar, z-bar at 360 nm and at 830 nm).
set(EXPECTED_FIRST "0.0001299;0.000003917;0.0006061")
set(EXPECTED_LAST "0.000001251141;0.00000045181;0")

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "GenerateSpectralResponse: INPUT and OUTPUT must be given")
endif()

file(STRINGS "${INPUT}" lines)
set(inData FALSE)
set(rows "")
set(rowCount 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^SPECTRAL_START_NM[ \t]+([0-9]+)(\\.0*)?$")
    set(startNm ${CMAKE_MATCH_1})
  elseif(line MATCHES "^SPECTRAL_END_NM[ \t]+([0-9]+)(\\.0*)?$")
    set(endNm ${CMAKE_MATCH_1})
  elseif(line MATCHES "^SPECTRAL_BANDS[ \t]+([0-9]+)$")
    set(bands ${CMAKE_MATCH_1})
  elseif(line STREQUAL "BEGIN_DATA")
    set(inData TRUE)
  elseif(line STREQUAL "END_DATA")
    set(inData FALSE)
  elseif(inData AND NOT line STREQUAL "")
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    set(row${rowCount} "${fields}")
    math(EXPR rowCount "${rowCount} + 1")
  endif()
endforeach()

if(NOT DEFINED startNm OR NOT DEFINED endNm OR NOT DEFINED bands)
  message(FATAL_ERROR "${INPUT}: no whole-nanometre SPECTRAL_START_NM, SPECTRAL_END_NM and SPECTRAL_BANDS")
endif()
if(NOT rowCount EQUAL 3)
  message(FATAL_ERROR "${INPUT}: expected three data rows (x-bar, y-bar, z-bar), found ${rowCount}")
endif()
math(EXPR span "${endNm} - ${startNm}")
math(EXPR expectedSpan "(${bands} - 1) * ${STEP_NM}")
if(NOT span EQUAL expectedSpan)
  message(FATAL_ERROR "${INPUT}: the bands are not ${STEP_NM} nm apart")
endif()
math(EXPR offsetRemainder "(${FIRST_NM} - ${startNm}) % ${STEP_NM}")
if(startNm GREATER FIRST_NM OR endNm LESS LAST_NM OR NOT offsetRemainder EQUAL 0)
  message(FATAL_ERROR "${INPUT}: ${startNm} to ${endNm} nm does not cover ${FIRST_NM} to ${LAST_NM} nm")
endif()
foreach(r 0 1 2)
  list(LENGTH row${r} length)
  if(NOT length EQUAL bands)
    message(FATAL_ERROR "${INPUT}: data row ${r} has ${length} values, expected ${bands}")
  endif()
endforeach()

math(EXPR firstIndex "(${FIRST_NM} - ${startNm}) / ${STEP_NM}")
math(EXPR lastIndex "(${LAST_NM} - ${startNm}) / ${STEP_NM}")
math(EXPR count "${lastIndex} - ${firstIndex} + 1")

set(body "")
foreach(i RANGE ${firstIndex} ${lastIndex})
  set(triple "")
  foreach(r 0 1 2)
    list(GET row${r} ${i} value)
    if(NOT value MATCHES "^[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?$")
      message(FATAL_ERROR "${INPUT}: '${value}' is not a non-negative number")
    endif()
    list(APPEND triple "${value}")
  endforeach()
  if(i EQUAL firstIndex)
    set(firstTriple "${triple}")
  endif()
  set(lastTriple "${triple}")
  # Float literals: a whole number gets a decimal point so that the suffix is valid.
  list(TRANSFORM triple REPLACE "^([0-9]+)$" "\\1.")
  list(TRANSFORM triple APPEND "f")
  list(JOIN triple ", " tripleText)
  math(EXPR nm "${startNm} + ${i} * ${STEP_NM}")
  string(APPEND body "    {${tripleText}}, // ${nm} nm\n")
endforeach()

# Compare the ends as numbers (the file may write 0 as 0.0).
foreach(pair "firstTriple;EXPECTED_FIRST;${FIRST_NM}" "lastTriple;EXPECTED_LAST;${LAST_NM}")
  list(GET pair 0 actualVar)
  list(GET pair 1 expectedVar)
  list(GET pair 2 nm)
  foreach(k 0 1 2)
    list(GET ${actualVar} ${k} actual)
    list(GET ${expectedVar} ${k} expected)
    if(NOT actual EQUAL expected)
      message(FATAL_ERROR "${INPUT}: value ${k} at ${nm} nm is ${actual}, expected ${expected}")
    endif()
  endforeach()
endforeach()

set(content "// Generated at build time from ${INPUT}; do not edit.
#pragma once

namespace Tessra::Detail {

// CIE 1931 2-degree colour-matching functions x-bar, y-bar, z-bar, ${FIRST_NM} to ${LAST_NM} nm in ${STEP_NM} nm steps.
inline constexpr int SPECTRAL_RESPONSE_FIRST_NM = ${FIRST_NM};
inline constexpr int SPECTRAL_RESPONSE_STEP_NM = ${STEP_NM};
inline constexpr int SPECTRAL_RESPONSE_COUNT = ${count};
inline constexpr float SPECTRAL_RESPONSE_TABLE[${count}][3] = {
${body}};

} // namespace Tessra::Detail
")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${content}" @ONLY)
