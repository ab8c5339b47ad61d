# The colour unit's table of the CIE 1931 2-degree colour-matching functions (360 to 830 nm in 5 nm
# steps) is generated at build time from the system's colour-matching data (Debian: colord-data)
# into a header of the build tree; the data itself is never kept in the repository.
find_file(TESSRA_CIE1931_CMF_FILE CIE1931-2deg-XYZ.cmf
  PATHS /usr/share/colord/cmf
  DOC "CIE 1931 2-degree colour-matching functions in the colord CMF format"
  REQUIRED)

# Adds the generated header to target; it lands in outputDir/SpectralResponseTable.h.
function(tessra_generate_spectral_response target outputDir)
  set(header "${outputDir}/SpectralResponseTable.h")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GenerateSpectralResponse.cmake")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${TESSRA_CIE1931_CMF_FILE}" "-DOUTPUT=${header}" -P "${script}"
    DEPENDS "${TESSRA_CIE1931_CMF_FILE}" "${script}"
    COMMENT "Generating the CIE 1931 colour-matching table"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
endfunction()
