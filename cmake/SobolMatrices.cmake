# The rendering core's Sobol generator matrices (1024 dimensions of 52 columns) are generated at
# build time from the Joe-Kuo direction numbers of the system's Boost headers (Debian:
# libboost-dev) into a source file of the build tree; the table is never kept in the repository.
find_path(TESSRA_SOBOL_TABLE_INCLUDE_DIR boost/random/detail/sobol_table.hpp
  DOC "Boost headers with the Joe-Kuo Sobol direction numbers"
  REQUIRED)

# Adds the generated source to target; it lands in outputDir/SobolMatrices.cpp.
function(tessra_generate_sobol_matrices target outputDir)
  set(source "${outputDir}/SobolMatrices.cpp")
  add_executable(TessraSobolGenerator "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GenerateSobolMatrices.cpp")
  target_include_directories(TessraSobolGenerator SYSTEM PRIVATE "${TESSRA_SOBOL_TABLE_INCLUDE_DIR}")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND TessraSobolGenerator "${source}"
    DEPENDS TessraSobolGenerator
    COMMENT "Generating the Sobol generator matrices"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
endfunction()
