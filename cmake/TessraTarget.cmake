# Settings shared by every target of the project: the repository root as include root and the
# processor check forced in front of every source unit. Its path is quoted, so that a tree in a folder
# whose name holds blanks or quotes builds.
function(tessra_configure_target target)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE "SHELL:-include \"${TESSRA_PROCESSOR_CHECK}\"")
endfunction()
